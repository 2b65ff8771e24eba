#include "drill/ResultsSummary.h"

namespace drill {

bool ResultsSummary::showSummary(const ScoreTally& tally) {
    console_.writeText("\n");
    console_.writeText("TOTAL DES QUESTIONS: ");
    console_.writeWhole(tally.questionsAsked);
    console_.writeText("\n");
    console_.writeText("TOTAL DES REPONSES JUSTES : ");
    console_.writeWhole(tally.correctAnswers);
    console_.writeText("\n");

    // Whole-number arithmetic first, so two right out of three is 66, not
    // 66.67 nor 67. With no question judged there is nothing to divide by:
    // the player got nothing right, so it reads 0.
    const std::int32_t wholePercent =
        tally.questionsAsked == 0 ? 0 : tally.correctAnswers * 100 / tally.questionsAsked;
    const auto successPercent = static_cast<float>(wholePercent);
    console_.writeText("POURCENTAGE DE REUSSITE: ");
    console_.writeReal(successPercent);
    console_.writeText("%\n");
    console_.writeText("\n");

    // The closing prompt asks for a number; when the input has already
    // ended or failed no read can take one, and a prompt left on a terminal
    // would send what the player types next to the shell instead.
    if (!console_.inputGood()) {
        return false;
    }
    console_.writeText("Entrez un nombre et tapez sur RETURN pour terminer. ");
    std::int32_t closingNumber = 0;
    console_.readWhole(closingNumber);
    return true;
}

}  // namespace drill
