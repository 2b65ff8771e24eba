// The drill from start to end: seed the generator, write the banner, then
// draw, ask, read, judge and count until the player answers STOP_ANSWER, the
// input gives no more answers, or QUESTION_LIMIT answers have been judged.
#pragma once

#include <cstdint>

#include "console/ConsoleDialogue.h"
#include "drill/DrillTypes.h"
#include "drill/QuestionGenerator.h"

namespace drill {

class DrillRun {
public:
    DrillRun(console::ConsoleDialogue& console, QuestionGenerator& generator)
        : console_(console), generator_(generator) {}

    // Runs the drill to one of its ends. After the stop answer, or a read
    // that stored no answer, the summary has been shown (with its closing
    // read when the input was still good); after the last judged question
    // nothing more has been read.
    // Output may still be pending in the console: the owner flushes it.
    void run();

private:
    void writeBanner();
    void writePrompt();
    void writeWrongAnswer();

    console::ConsoleDialogue& console_;
    QuestionGenerator& generator_;
    ScoreTally tally_;
    Question question_;
    std::int32_t answer_ = 0;
};

// The whole program over the given console and generator: runs the drill,
// flushes what is pending, and returns the exit status: 0, or 1 when some
// output could not be delivered.
int runDrill(console::ConsoleDialogue& console, QuestionGenerator& generator);

}  // namespace drill
