/*
 * Asks multiplication questions in a loop, judges each answer and keeps the score, then turns the
 * way the loop ended into an optional last wait and an exit status. The current question is a
 * member, so prompt, judgement and correction all work from the same draw. Written text may stay
 * pending in the console until a read or the final flush.
 */
#include "drill/DrillRun.h"

#include "drill/ResultsSummary.h"

namespace drill {

DrillEnd DrillRun::run() {
    generator_.seedFromClock();
    writeBanner();
    tally_ = ScoreTally{};

    while (tally_.questionsAsked < QUESTION_LIMIT) {
        question_ = generator_.nextQuestion();
        writePrompt();
        // A read that stored nothing means the input has run dry: there is
        // no answer to judge, so the drill ends as if the player had stopped.
        if (!console_.readWhole(answer_) || answer_ == STOP_ANSWER) {
            return ResultsSummary(console_).showSummary(tally_) ? DrillEnd::ClosingRead
                                                                : DrillEnd::WithoutClosingRead;
        }
        if (answer_ == question_.product()) {
            console_.writeText("C'est juste.\n");
            ++tally_.correctAnswers;
        } else {
            writeWrongAnswer();
        }
        console_.writeText("\n");
        // Counted only after judging, so the question that meets the stop answer is left out: 40,
        // 59, 1000 against 5 x 8, 6 x 10, 9 x 7 gives 2 asked, 1 correct.
        ++tally_.questionsAsked;
    }
    return DrillEnd::WithoutClosingRead;
}

void DrillRun::writeBanner() {
    console_.writeText("***************************************\n");
    console_.writeText("**** Zorvandelquistremabudine 1.02 ****\n");
    console_.writeText("***************************************\n");
    console_.writeText("\n");
    console_.writeText("Exercez vos tables de multiplication.\n");
    console_.writeText("\n");
    console_.writeText("Ecrivez le nombre 1000 pour terminer.\n");
    console_.writeText("\n");
}

void DrillRun::writePrompt() {
    console_.writeWhole(question_.leftFactor);
    console_.writeText(" x ");
    console_.writeWhole(question_.rightFactor);
    console_.writeText(" = ?");
    console_.writeText(" ");
}

void DrillRun::writeWrongAnswer() {
    console_.writeText("C'est faux");
    console_.writeText("\n");
    console_.writeText("LA REPONSE EST: ");
    console_.writeWhole(question_.product());
    console_.writeText("\n");
}

int runDrill(console::ConsoleDialogue& console, QuestionGenerator& generator, WindowAtExit window) {
    const DrillEnd end = DrillRun(console, generator).run();
    if (window == WindowAtExit::Closes && end == DrillEnd::WithoutClosingRead) {
        console.writeText(CLOSE_WINDOW_PROMPT);
        console.awaitLineBreak();
    }
    // Must precede the status check: bytes still pending may fail only now, and the program would
    // otherwise return 0 for lost output.
    console.flush();
    return console.outputFailed() ? 1 : 0;
}

}  // namespace drill
