// The drill from start to end: seed the generator, write the banner, then
// draw, ask, read, judge and count until the player answers STOP_ANSWER, the
// input gives no more answers, or QUESTION_LIMIT answers have been judged.
#pragma once

#include <cstdint>

#include "console/ConsoleDialogue.h"
#include "drill/DrillTypes.h"
#include "drill/QuestionGenerator.h"

namespace drill {

// How a run ended: through the summary's closing read, the one read that
// keeps the drill's last screen in view until the player answers it, or
// without it (the input ran dry or held no number, or the question limit
// was reached), when nothing holds the screen once the program ends.
enum class DrillEnd { ClosingRead, WithoutClosingRead };

// Whether the program's window closes the moment the program ends: a
// terminal that a desktop opened for the drill alone, from its menu entry,
// its Start-menu shortcut or a double-click. An end without the closing read
// would then take the score away with the window.
enum class WindowAtExit { Stays, Closes };

// The line that holds such a window after an end without the closing read.
inline constexpr const char* CLOSE_WINDOW_PROMPT = "Tapez sur ENTREE pour fermer la fenetre. ";

class DrillRun {
public:
    DrillRun(console::ConsoleDialogue& console, QuestionGenerator& generator)
        : console_(console), generator_(generator) {}

    // Runs the drill to one of its ends. After the stop answer, or a read
    // that stored no answer, the summary has been shown (with its closing
    // read when the input was still good); after the last judged question
    // nothing more has been read. Says which of the two ends it was.
    // Output may still be pending in the console: the owner flushes it.
    DrillEnd run();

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
// output could not be delivered. In a window that closes with the program,
// an end without the closing read writes CLOSE_WINDOW_PROMPT and waits for
// the player's Enter before the program ends; anywhere else nothing is
// added.
int runDrill(console::ConsoleDialogue& console, QuestionGenerator& generator,
             WindowAtExit window = WindowAtExit::Stays);

}  // namespace drill
