// What the drill writes when the player gives the stop answer: the totals,
// the success percentage, and a closing read that keeps the console open
// until the player answers it.
#pragma once

#include "console/ConsoleDialogue.h"
#include "drill/DrillTypes.h"

namespace drill {

class ResultsSummary {
public:
    explicit ResultsSummary(console::ConsoleDialogue& console) : console_(console) {}

    // Writes the number of questions, of right answers and the percentage of
    // right answers (truncated; 0 when no question was judged), then, while
    // the input is still good, the closing prompt and one more read whose
    // value is ignored. With the input ended or failed the summary ends on
    // its empty line and nothing is read. Returns whether the closing read
    // was made.
    bool showSummary(const ScoreTally& tally);

private:
    console::ConsoleDialogue& console_;
};

}  // namespace drill
