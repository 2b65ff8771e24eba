#include "drill/DrillRun.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "ByteFakes.h"
#include "Transcript.h"
#include "drill/ResultsSummary.h"

namespace drill {
namespace {

using testing_fakes::FakeSink;
using testing_fakes::FakeSource;
using transcript::BANNER;

// One whole run on scripted input with the clock fixed, so the questions
// are known: with the reading 1 they start 5 x 8, 6 x 10, 9 x 7.
struct Session {
    explicit Session(std::string input, std::int32_t reading = 1)
        : source(std::move(input)), clock(reading) {}

    std::string run() {
        status = runDrill(dialogue, generator, window);
        return sink.taken;
    }

    FakeSource source;
    FakeSink sink;
    console::ConsoleDialogue dialogue{source, sink};
    FixedClock clock;
    QuestionGenerator generator{clock};
    WindowAtExit window = WindowAtExit::Stays;
    int status = -1;
};

TEST(DrillRun, RightWrongThenStop) {
    Session session("40\n59\n1000\n7\n");
    EXPECT_EQ(BANNER +
                  "5 x 8 = ? C'est juste.\n\n"
                  "6 x 10 = ? C'est faux\nLA REPONSE EST: 60\n\n"
                  "9 x 7 = ? \n"
                  "TOTAL DES QUESTIONS: 2\n"
                  "TOTAL DES REPONSES JUSTES : 1\n"
                  "POURCENTAGE DE REUSSITE: 50%\n"
                  "\n" +
                  transcript::CLOSING_PROMPT,
              session.run());
    EXPECT_EQ(0, session.status);
    EXPECT_FALSE(session.dialogue.inputEnded());  // the closing read took the 7 and stopped there
}

TEST(DrillRun, TheStopAnswerIsAValueNotASpelling) {
    for (const char* stop : {"1000", "+1000", "0x3E8", "0X3e8", "01750"}) {
        Session session(std::string(stop) + "\n");
        EXPECT_EQ(BANNER + "5 x 8 = ? " + transcript::summary(0, 0, 0), session.run()) << stop;
        EXPECT_EQ(0, session.status);
    }
    // 01000 is octal for 512: an ordinary wrong answer.
    Session octal("01000\n1000\n");
    EXPECT_EQ(
        BANNER + "5 x 8 = ? C'est faux\nLA REPONSE EST: 40\n\n6 x 10 = ? " + transcript::summary(1, 0, 0),
        octal.run());
}

TEST(DrillRun, ZeroAndNegativeAnswersAreWrong) {
    Session session("0 -40 1000 1");
    EXPECT_EQ(BANNER + "5 x 8 = ? C'est faux\nLA REPONSE EST: 40\n\n" +
                  "6 x 10 = ? C'est faux\nLA REPONSE EST: 60\n\n9 x 7 = ? " + transcript::summary(2, 0, 0),
              session.run());
}

// An answer the player did not give is never judged: when the input runs out
// or fails, the summary is shown. Its closing prompt is written only while a
// read could still answer it, that is when the stop answer had input behind
// it; otherwise the summary ends on its empty line and nothing more is read.
TEST(DrillRun, TheSummaryAsksForAClosingNumberOnlyWhileTheInputIsGood) {
    struct EndCase {
        const char* input;
        std::string expected;
        bool ended;  // the input met its end, rather than a token that was no number
    };
    const std::string first = BANNER + "5 x 8 = ? C'est juste.\n\n6 x 10 = ? ";
    const EndCase cases[] = {
        {"", BANNER + "5 x 8 = ? " + transcript::totals(0, 0, 0), true},
        {" \n\n\t", BANNER + "5 x 8 = ? " + transcript::totals(0, 0, 0), true},
        {"40\n", first + transcript::totals(1, 1, 100), true},
        {"40", first + transcript::totals(1, 1, 100), true},
        {"40\n1000", first + transcript::totals(1, 1, 100), true},
        {"40 1000", first + transcript::totals(1, 1, 100), true},
        // A word is judged as 0; the next read is refused.
        {"40\nabc\n", first + "C'est faux\nLA REPONSE EST: 60\n\n9 x 7 = ? " + transcript::totals(2, 1, 50),
         false},
        {"abc\n40\n",
         BANNER + "5 x 8 = ? C'est faux\nLA REPONSE EST: 40\n\n6 x 10 = ? " + transcript::totals(1, 0, 0),
         false},
        // The stop answer with anything behind it: the closing prompt and
        // its read, even when that read then meets the end.
        {"40\n1000\n", first + transcript::summary(1, 1, 100), true},
        {"40\n1000 ", first + transcript::summary(1, 1, 100), true},
        {"40\n1000\nxyz", first + transcript::summary(1, 1, 100), false},
    };
    for (const EndCase& c : cases) {
        Session session(c.input);
        EXPECT_EQ(c.expected, session.run()) << '"' << c.input << '"';
        EXPECT_EQ(0, session.status);
        EXPECT_EQ(c.ended, session.dialogue.inputEnded()) << '"' << c.input << '"';
    }
}

TEST(DrillRun, SeveralAnswersOnOneLineAreTakenInTurn) {
    const transcript::Factors fourth = transcript::questionsFor(1, 4)[3];
    Session session("40 60 63 1000 5 6\n");
    EXPECT_EQ(BANNER + "5 x 8 = ? C'est juste.\n\n6 x 10 = ? C'est juste.\n\n9 x 7 = ? C'est juste.\n\n" +
                  transcript::prompt(fourth) + transcript::summary(3, 3, 100),
              session.run());
    std::int32_t rest = 0;
    ASSERT_TRUE(session.dialogue.readWhole(rest));  // the closing read took 5 and only 5
    EXPECT_EQ(6, rest);
}

TEST(ResultsSummary, PercentagesTruncate) {
    struct PercentCase {
        std::int32_t asked, correct, percent;
    };
    const PercentCase cases[] = {
        {3, 1, 33},  {3, 2, 66},      {7, 5, 71}, {4, 3, 75}, {999, 998, 99},
        {999, 1, 0}, {999, 999, 100}, {5, 0, 0},  {0, 0, 0},
    };
    for (const PercentCase& c : cases) {
        FakeSource source("0\n");
        FakeSink sink;
        console::ConsoleDialogue dialogue(source, sink);
        ResultsSummary(dialogue).showSummary(ScoreTally{c.asked, c.correct});
        dialogue.flush();
        EXPECT_EQ(transcript::summary(c.asked, c.correct, c.percent), sink.taken)
            << c.correct << " of " << c.asked;
    }
}

// Answers for the first `questions` questions of a run seeded with `seed`
// (all right, or every other one wrong), and the transcript they give.
struct ScriptedRun {
    std::string input;
    std::string expected;
};

ScriptedRun fullRun(std::uint32_t seed, int questions, bool everyOtherRight) {
    ScriptedRun run{"", BANNER};
    int index = 0;
    for (const transcript::Factors& q : transcript::questionsFor(seed, questions)) {
        const bool rightAnswer = !everyOtherRight || index++ % 2 == 0;
        run.input += std::to_string(rightAnswer ? q.product() : 1) + "\n";
        run.expected += transcript::prompt(q) + (rightAnswer ? transcript::right() : transcript::wrong(q));
    }
    return run;
}

TEST(DrillRun, TheRunEndsAtTheThousandthQuestionWithoutSummary) {
    const std::int32_t seed = 1765778400;
    ScriptedRun script = fullRun(seed, QUESTION_LIMIT, true);
    Session session(script.input + "42 43\n", seed);
    EXPECT_EQ(script.expected, session.run());
    EXPECT_EQ(0, session.status);
    std::int32_t leftOver = 0;  // nothing past the last answer was taken
    ASSERT_TRUE(session.dialogue.readWhole(leftOver));
    EXPECT_EQ(42, leftOver);
}

TEST(DrillRun, TheStopAnswerAtTheThousandthQuestion) {
    const std::int32_t seed = -5;
    ScriptedRun script = fullRun(static_cast<std::uint32_t>(seed), QUESTION_LIMIT - 1, false);
    const transcript::Factors last =
        transcript::questionsFor(static_cast<std::uint32_t>(seed), QUESTION_LIMIT).back();
    Session session(script.input + "1000\n", seed);
    EXPECT_EQ(script.expected + transcript::prompt(last) + transcript::summary(999, 999, 100), session.run());
}

// The program's system calls are the sink's deliveries and the source's
// fetches: one write per read that has output pending, one per full buffer
// and the last one; one read per 512-byte block. An extra flush or fetch
// anywhere on the way of a question shows here.
TEST(DrillRun, OneWritePerAnswerAndOneReadPerBlock) {
    struct BudgetCase {
        const char* name;
        std::string input;
        std::int32_t seed;
        std::size_t writes;
        int reads;
    };
    const ScriptedRun thousand = fullRun(77, QUESTION_LIMIT, true);
    const ScriptedRun ninetyNine = fullRun(77, 99, true);
    const std::size_t thousandBlocks = (thousand.input.size() + 511) / 512;
    const BudgetCase cases[] = {
        // 1000 reads with a prompt pending, then the last feedback.
        {"the cap", thousand.input, 77, 1001, static_cast<int>(thousandBlocks)},
        // 100 reads, the summary's closing read, nothing left at the end.
        {"stop after 99", ninetyNine.input + "1000\n0\n", 77, 101, 1},
        // The first read meets the end; the summary has no closing read, so
        // it goes out with the final flush.
        {"no input", "", 1, 2, 1},
    };
    for (const BudgetCase& c : cases) {
        Session session(c.input, c.seed);
        session.run();
        EXPECT_EQ(c.writes, session.sink.deliveries.size()) << c.name;
        EXPECT_EQ(c.reads, session.source.fetches) << c.name;
    }
    EXPECT_GT(thousandBlocks, 5u);  // the input really spans several blocks
}

// In a window that closes with the program, every end but the closing read
// adds one line and waits for a line break typed after it; the closing read
// ends as anywhere else. Blocks stand for what a terminal gives, one line
// or one end-of-input key at a time, so what the wait leaves unread shows
// how far it went.
TEST(DrillRun, AWindowThatClosesWithTheProgramHoldsEveryOtherEnd) {
    const std::string prompt = CLOSE_WINDOW_PROMPT;
    const ScriptedRun thousand = fullRun(77, QUESTION_LIMIT, true);
    // The first question, then the summary of no answer.
    const std::string nothingAnswered = BANNER + "5 x 8 = ? " + transcript::totals(0, 0, 0);
    struct EndCase {
        const char* name;
        std::deque<std::string> blocks;
        std::int32_t seed;
        std::string expected;  // written, also when the window stays
        DrillEnd end;
        std::size_t leftUnread;  // blocks the wait did not take, when it waits
    };
    const EndCase cases[] = {
        {"the closing read",
         {"1000\n", "5\n", "later\n"},
         1,
         BANNER + "5 x 8 = ? " + transcript::summary(0, 0, 0),
         DrillEnd::ClosingRead,
         1},
        // The rest of the typed line ("r\n") and a line without its break
        // do not end the wait.
        {"a typo",
         {"4r\n", "x", "\n", "later\n"},
         1,
         BANNER +
             "5 x 8 = ? C'est faux\nLA REPONSE EST: 40\n\n6 x 10 = ? C'est faux\nLA REPONSE EST: 60\n\n9 x 7 "
             "= ? " +
             transcript::totals(2, 0, 0),
         DrillEnd::WithoutClosingRead,
         1},
        {"the end-of-input key", {"", "\n", "later\n"}, 1, nothingAnswered, DrillEnd::WithoutClosingRead, 1},
        // The end-of-input key again answers the wait: the player is there.
        {"the end-of-input key twice",
         {"", "", "later\n"},
         1,
         nothingAnswered,
         DrillEnd::WithoutClosingRead,
         1},
        {"the stop answer with the input ended in it",
         {"1000", "", "\n", "later\n"},
         1,
         nothingAnswered,
         DrillEnd::WithoutClosingRead,
         1},
        {"the question limit",
         {thousand.input, "\n"},
         77,
         thousand.expected,
         DrillEnd::WithoutClosingRead,
         0},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        Session plain("", c.seed);
        plain.source.blocks = c.blocks;
        EXPECT_EQ(c.expected, plain.run());

        Session held("", c.seed);
        held.source.blocks = c.blocks;
        held.window = WindowAtExit::Closes;
        held.source.watchedSink = &held.sink;
        const bool waits = c.end == DrillEnd::WithoutClosingRead;
        EXPECT_EQ(c.expected + (waits ? prompt : ""), held.run());
        EXPECT_EQ(0, held.status);
        if (waits) {
            EXPECT_EQ(c.leftUnread, held.source.blocks.size());
            // The line is on screen before the wait fetches.
            bool shownBeforeTheWait = false;
            for (const std::string& shown : held.source.sinkAtFetch) {
                shownBeforeTheWait = shownBeforeTheWait || shown.ends_with(prompt);
            }
            EXPECT_TRUE(shownBeforeTheWait);
        }

        Session bare("", c.seed);
        bare.source.blocks = c.blocks;
        DrillRun run(bare.dialogue, bare.generator);
        EXPECT_EQ(c.end, run.run());
    }
}

TEST(DrillRun, ShortWritesStillDeliverEverything) {
    Session whole("40\n59\n1000\n7\n");
    Session trickle("40\n59\n1000\n7\n");
    trickle.sink.perCall = 7;
    EXPECT_EQ(whole.run(), trickle.run());
    EXPECT_EQ(0, trickle.status);
}

TEST(DrillRun, UndeliverableOutputGivesStatusOne) {
    for (std::size_t failAfter : {std::size_t{0}, std::size_t{100}, std::size_t{300}}) {
        Session session("40\n59\n1000\n7\n");
        session.sink.failAfter = failAfter;
        session.run();
        EXPECT_EQ(1, session.status) << failAfter;
    }
    // The last bytes fail only at the final flush, after the 1000th answer.
    ScriptedRun script = fullRun(9, QUESTION_LIMIT, false);
    Session atTheEnd(script.input, 9);
    atTheEnd.sink.failAfter = script.expected.size() - 1;
    atTheEnd.run();
    EXPECT_EQ(1, atTheEnd.status);
}

}  // namespace
}  // namespace drill
