// Expected dialogue texts for the tests, built from the drill's wording and
// from a separate model of its question sequence, so that long runs can be
// compared byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace transcript {

inline const std::string BANNER =
    "***************************************\n"
    "**** Zorvandelquistremabudine 1.02 ****\n"
    "***************************************\n"
    "\n"
    "Exercez vos tables de multiplication.\n"
    "\n"
    "Ecrivez le nombre 1000 pour terminer.\n"
    "\n";

struct Factors {
    int left;
    int right;
    int product() const { return left * right; }
};

// The questions a run seeded with `seed` puts, first to last.
inline std::vector<Factors> questionsFor(std::uint32_t seed, int count) {
    std::vector<Factors> questions;
    std::uint32_t state = seed;
    auto draw = [&state] {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    };
    for (int i = 0; i < count; ++i) {
        const int first = draw();
        const int second = draw();
        questions.push_back({first * 8 / 32767 + 5, second * 11 / 32767 + 2});
    }
    return questions;
}

inline std::string prompt(const Factors& q) {
    return std::to_string(q.left) + " x " + std::to_string(q.right) + " = ? ";
}

inline std::string right() { return "C'est juste.\n\n"; }

inline std::string wrong(const Factors& q) {
    return "C'est faux\nLA REPONSE EST: " + std::to_string(q.product()) + "\n\n";
}

// The summary up to its empty line: all of it when the input has already
// ended or failed, so that no read could answer a closing prompt.
inline std::string totals(int questions, int correct, int percent) {
    return "\nTOTAL DES QUESTIONS: " + std::to_string(questions) +
           "\nTOTAL DES REPONSES JUSTES : " + std::to_string(correct) +
           "\nPOURCENTAGE DE REUSSITE: " + std::to_string(percent) + "%\n\n";
}

inline const std::string CLOSING_PROMPT = "Entrez un nombre et tapez sur RETURN pour terminer. ";

// The summary after a stop answer with input behind it: the totals, then
// the closing prompt.
inline std::string summary(int questions, int correct, int percent) {
    return totals(questions, correct, percent) + CLOSING_PROMPT;
}

}  // namespace transcript
