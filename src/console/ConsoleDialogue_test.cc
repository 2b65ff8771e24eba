/*
 * Checks ConsoleDialogue against an in-memory source and sink, so each test can dictate how input
 * is cut into blocks and how output is accepted, then look at what was fetched and delivered. The
 * read tests compare the stored value and both input flags after each read, first from a table run
 * under several block sizes, then by the unread remainder and the number of fetches. The write and
 * flush tests compare the bytes the sink took and, where timing matters, the size of each
 * delivery. Each scenario builds its own dialogue, because the flags stay set once raised and
 * would spoil the next one.
 */
#include "console/ConsoleDialogue.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ByteFakes.h"

namespace console {
namespace {

using testing_fakes::FakeSink;
using testing_fakes::FakeSource;

// Placed in the variable before a read. No input in the table reads as 777, so finding it
// afterwards shows that the read stored nothing.
constexpr std::int32_t UNTOUCHED = 777;

// What one read did: whether it stored, the variable afterwards, and the
// input flags afterwards.
struct ReadOutcome {
    bool stored;
    std::int32_t value;
    bool ended;
    bool failed;

    bool operator==(const ReadOutcome&) const = default;
};

// GoogleTest prints a mismatch through this operator. It finds it by argument-dependent lookup, so
// the operator has to stay in the namespace of ReadOutcome.
std::ostream& operator<<(std::ostream& out, const ReadOutcome& r) {
    return out << "{stored=" << r.stored << " value=" << r.value << " ended=" << r.ended
               << " failed=" << r.failed << "}";
}

constexpr ReadOutcome number(std::int32_t value) { return {true, value, false, false}; }
constexpr ReadOutcome numberThenEnd(std::int32_t value) { return {true, value, true, false}; }
constexpr ReadOutcome noNumber() { return {true, 0, false, true}; }
// For a lone "-" or "0x" at the very end: the search for a digit meets the end, and the missing
// digit then counts as a failure as well. The read still stores 0.
constexpr ReadOutcome noNumberAtEnd() { return {true, 0, true, true}; }
constexpr ReadOutcome nothingBeforeEnd() { return {false, UNTOUCHED, true, true}; }
// Same four values as nothingBeforeEnd(), so an outcome alone can't tell a refused read from one
// that met the end. The tests that count fetches make that difference visible.
constexpr ReadOutcome refusedAfterEnd() { return {false, UNTOUCHED, true, true}; }
constexpr ReadOutcome refusedAfterFailure() { return {false, UNTOUCHED, false, true}; }

struct ReadCase {
    const char* name;
    std::string input;
    // The length of this list is also the number of reads made, so a case may stop before its
    // input is used up.
    std::vector<ReadOutcome> reads;
};

// The table is built on the first call and shared by later ones. Inputs are std::string because
// one of them contains a NUL, which needs an explicit length to survive.
const std::vector<ReadCase>& readCases() {
    // The long cases follow from the 15-character limit. "0x0000000000000001" has 18 characters:
    // the first read takes 0x and 13 zeros and gives 0, the second takes the remaining "001" as
    // octal and gives 1. In the case with a sign, the first read takes the minus and 14 zeros, the
    // second the other zeros up to the 9, which is no octal digit, and the third the 9.
    static const std::vector<ReadCase> cases = {
        {"line break stays for the next read", "42\n", {number(42), nothingBeforeEnd()}},
        {"every white space byte is skipped", " \t\n\v\f\r 42 ", {number(42), nothingBeforeEnd()}},
        {"two numbers on one line", "12 34\n", {number(12), number(34), nothingBeforeEnd()}},
        {"signs", "+7 -7 ", {number(7), number(-7)}},
        {"a sign apart from its digits", "- 7\n", {noNumber(), refusedAfterFailure()}},
        {"two signs", "+-5\n", {noNumber(), refusedAfterFailure()}},
        {"lone sign at the end", "-", {noNumberAtEnd(), refusedAfterEnd()}},
        {"leading zero is octal", "010 ", {number(8), nothingBeforeEnd()}},
        {"09 is 0 then 9", "09 ", {number(0), number(9), nothingBeforeEnd()}},
        {"089 is 0 then 89", "089\n", {number(0), number(89)}},
        {"00x1: the x ends an octal zero", "00x1\n", {number(0), noNumber()}},
        {"hexadecimal either case", "0x1A 0X1a ", {number(26), number(26)}},
        {"negative hexadecimal", "-0x10 +0X10\n", {number(-16), number(16)}},
        {"0x without a digit", "0x \n", {noNumber(), refusedAfterFailure()}},
        {"0x with a letter beyond f", "0xg\n", {noNumber(), refusedAfterFailure()}},
        {"0x at the end of input", "0x", {noNumberAtEnd(), refusedAfterEnd()}},
        {"stop answer spellings", "01000 0x3E8 +1000 ", {number(512), number(1000), number(1000)}},
        {"sixteen digits are cut after fifteen",
         "1234567890123456 ",
         {number(INT32_MAX), number(6), nothingBeforeEnd()}},
        {"the cut counts the prefix and zeros", "0x0000000000000001\n", {number(0), number(1)}},
        {"the cut counts the sign", "-000000000000000009\n", {number(0), number(0), number(9)}},
        {"fifteen hex digits clamp", "0xFFFFFFFFFFFFF ", {number(INT32_MAX)}},
        {"clamping at both bounds",
         "2147483647 2147483648 -2147483648 -2147483649 ",
         {number(INT32_MAX), number(INT32_MAX), number(INT32_MIN), number(INT32_MIN)}},
        {"a word", "abc 5\n", {noNumber(), refusedAfterFailure()}},
        {"NUL is no white space", std::string("\0 5", 3), {noNumber()}},
        {"bytes above 127 belong to no class", "\xB2 5", {noNumber()}},
        {"empty input", "", {nothingBeforeEnd(), refusedAfterEnd()}},
        {"white space only", "  \n\t\n", {nothingBeforeEnd(), refusedAfterEnd()}},
        {"number cut by the end", "25", {numberThenEnd(25), refusedAfterEnd()}},
        {"zero cut by the end", "0", {numberThenEnd(0), refusedAfterEnd()}},
        {"hex cut by the end", "0x1f", {numberThenEnd(31), refusedAfterEnd()}},
        {"a carriage return ends a number", "63\r\n64\r\n", {number(63), number(64)}},
    };
    return cases;
}

// Goes on after a failed read on purpose, so that refusals are recorded too.
std::vector<ReadOutcome> readAll(ConsoleDialogue& dialogue, std::size_t count) {
    std::vector<ReadOutcome> outcomes;
    for (std::size_t i = 0; i < count; ++i) {
        // Set anew for each read; otherwise a value left by the previous read could pass for one
        // stored by this one.
        std::int32_t variable = UNTOUCHED;
        const bool stored = dialogue.readWhole(variable);
        outcomes.push_back({stored, variable, dialogue.inputEnded(), dialogue.inputFailed()});
    }
    return outcomes;
}

// Every case must read the same however the input is cut into blocks: a
// number, a white-space run or a given-back token may straddle a fetch.
TEST(ConsoleDialogueRead, TokensInAnyBlocking) {
    for (const ReadCase& c : readCases()) {
        // Blocks of 512 hold every input of the table whole, and blocks of 1 force a fetch at each
        // byte. The sizes between cut tokens at other places: in blocks of 3, "0x1A" arrives as
        // "0x1" and then "A".
        for (std::size_t blockSize : {std::size_t{512}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
            FakeSource source = FakeSource::inBlocksOf(c.input, blockSize);
            FakeSink sink;
            ConsoleDialogue dialogue(source, sink);
            EXPECT_EQ(c.reads, readAll(dialogue, c.reads.size())) << c.name << ", blocks of " << blockSize;
        }
    }
}

// What a read leaves in the input: the character that ended the number, the
// rest of a cut token, or the whole of a token that held no digit, even when
// that token began in an earlier block.
TEST(ConsoleDialogueRead, WhatStaysInTheInput) {
    struct LeftCase {
        std::vector<std::string> blocks;
        std::string_view left;
    };
    // In the case of four blocks, the q shows that no digit follows the prefix when "+", "0" and
    // "x" have already come from earlier blocks. All three must reappear in front of "q\n", which
    // takes the whole give-back room. White space skipped before a token is not given back, so the
    // last case leaves "-0X" without its two spaces.
    const LeftCase cases[] = {
        {{"42\n"}, "\n"},       {{"09 "}, "9 "},  {{"1234567890123456 "}, "6 "},
        {{"0x \n"}, "0x \n"},   {{"- 7"}, "- 7"}, {{"+", "0", "x", "q\n"}, "+0xq\n"},
        {{"  -0", "X"}, "-0X"},
    };
    for (const LeftCase& c : cases) {
        FakeSource source;
        source.blocks.assign(c.blocks.begin(), c.blocks.end());
        FakeSink sink;
        ConsoleDialogue dialogue(source, sink);
        std::int32_t value = UNTOUCHED;
        dialogue.readWhole(value);
        // unreadInput() is a view into the dialogue's own buffer, so it is compared before another
        // read can change what it shows.
        EXPECT_EQ(c.left, dialogue.unreadInput()) << c.blocks.front();
    }
}

// The line break after 34 matters: it ends the number inside the first block. Without it the
// second read would have to fetch again to learn whether more digits follow.
TEST(ConsoleDialogueRead, FetchesOnlyWhenTheBlockIsUsedUp) {
    FakeSource source("12 34\n");
    FakeSink sink;
    ConsoleDialogue dialogue(source, sink);
    std::int32_t value = 0;
    dialogue.readWhole(value);
    dialogue.readWhole(value);
    EXPECT_EQ(1, source.fetches);
    EXPECT_FALSE(dialogue.readWhole(value));  // meets the end: one more fetch
    EXPECT_EQ(2, source.fetches);
    EXPECT_FALSE(dialogue.readWhole(value));  // refused: asks nothing
    EXPECT_EQ(2, source.fetches);
}

TEST(ConsoleDialogueRead, LongInputComesInFullBlocks) {
    FakeSource source(std::string(1000, ' ') + "5");
    FakeSink sink;
    ConsoleDialogue dialogue(source, sink);
    std::int32_t value = 0;
    EXPECT_TRUE(dialogue.readWhole(value));
    EXPECT_EQ(5, value);
    EXPECT_EQ(3, source.fetches);  // 512 and 489 bytes, then the end after the 5
}

TEST(ConsoleDialogueRead, EndOfInputInTheMiddleIsFinal) {
    // A terminal's end-of-input key: an empty fetch, then more typing.
    FakeSource source;
    // The empty block is a fetch that gives nothing. The "34\n" behind it must stay unread,
    // because the end flag set by the second read makes the third one be refused without a fetch.
    source.blocks = {"12\n", "", "34\n"};
    FakeSink sink;
    ConsoleDialogue dialogue(source, sink);
    EXPECT_EQ((std::vector<ReadOutcome>{number(12), nothingBeforeEnd(), refusedAfterEnd()}),
              readAll(dialogue, 3));
    EXPECT_EQ(2, source.fetches);
}

// The wait after the dialogue: what was fetched before does not answer it,
// a fresh block with a line break anywhere in it does, and a failed output
// means no wait at all.
TEST(ConsoleDialogueWait, OnlyAFreshLineBreakEndsIt) {
    FakeSource source;
    // The read fetches the first block, whose two line breaks must not count. The wait then takes
    // "no break", goes on, and stops at "ab\ncd", which makes three fetches in all and leaves one
    // block.
    source.blocks = {"abc\n\n", "no break", "ab\ncd", "never\n"};
    FakeSink sink;
    ConsoleDialogue dialogue(source, sink);
    std::int32_t value = 0;
    ASSERT_TRUE(dialogue.readWhole(value));
    // Makes sure the wait below starts with an input flag already set, which would have refused an
    // ordinary read.
    ASSERT_TRUE(dialogue.inputFailed());
    dialogue.writeText("press");
    dialogue.awaitLineBreak();
    EXPECT_EQ("press", sink.taken);
    EXPECT_EQ(3, source.fetches);
    EXPECT_EQ(1u, source.blocks.size());

    FakeSource unread("\n");
    FakeSink broken;
    // The sink takes nothing, so the flush that opens the wait fails. The source does hold a line
    // break, yet it must not even be asked.
    broken.failAfter = 0;
    ConsoleDialogue silent(unread, broken);
    silent.writeText("press");
    silent.awaitLineBreak();
    EXPECT_EQ(0, unread.fetches);
}

struct WholeCase {
    std::int32_t value;
    const char* text;
};

TEST(ConsoleDialogueWrite, WholeNumbers) {
    // INT32_MIN is the delicate value: its magnitude, 2147483648, has no positive counterpart in
    // 32 signed bits.
    const WholeCase cases[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {169, "169"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"},
    };
    for (const WholeCase& c : cases) {
        FakeSource source;
        FakeSink sink;
        ConsoleDialogue dialogue(source, sink);
        dialogue.writeWhole(c.value);
        dialogue.flush();
        EXPECT_EQ(c.text, sink.taken);
    }
}

TEST(ConsoleDialogueWrite, RealsAndTextsKeepTheirOrder) {
    FakeSource source;
    FakeSink sink;
    ConsoleDialogue dialogue(source, sink);
    dialogue.writeText("a ");
    dialogue.writeReal(50.0f);
    dialogue.writeText("%\n");
    dialogue.writeWhole(-3);
    dialogue.writeReal(0.5f);
    dialogue.flush();
    // Nothing is put between neighbouring writes, so -3 followed by 0.5 reads "-30.5".
    EXPECT_EQ("a 50%\n-30.5", sink.taken);
}

// Output reaches the sink only before an accepted read, when the buffer is
// full, and on an explicit flush.
TEST(ConsoleDialogueFlush, NothingLeavesBeforeAReadOrAFullBuffer) {
    FakeSource source("5\n");
    FakeSink sink;
    // Lets the source note what the sink holds at each fetch. That proves the prompt went out
    // before the wait, not merely by the end of the read.
    source.watchedSink = &sink;
    ConsoleDialogue dialogue(source, sink);
    dialogue.writeText("7 x 9 = ?");
    dialogue.writeText(" ");
    dialogue.writeText("\n");
    EXPECT_TRUE(sink.deliveries.empty());

    std::int32_t value = 0;
    dialogue.readWhole(value);
    ASSERT_EQ(1u, source.sinkAtFetch.size());
    EXPECT_EQ("7 x 9 = ? \n", source.sinkAtFetch[0]);  // visible before the wait
    // The three writes were collected and left as a single delivery.
    EXPECT_EQ(1u, sink.deliveries.size());
}

TEST(ConsoleDialogueFlush, ARefusedReadDoesNotFlush) {
    FakeSource source("");
    FakeSink sink;
    ConsoleDialogue dialogue(source, sink);
    std::int32_t value = 0;
    // Nothing is pending yet, so this read delivers nothing and only sets the flags that make the
    // later one be refused.
    dialogue.readWhole(value);  // meets the end
    dialogue.writeText("after the end");
    dialogue.readWhole(value);  // refused
    EXPECT_EQ("", sink.taken);
    dialogue.flush();
    EXPECT_EQ("after the end", sink.taken);
}

TEST(ConsoleDialogueFlush, AnEmptyFlushMakesNoCall) {
    FakeSource source("1 2\n");
    FakeSink sink;
    ConsoleDialogue dialogue(source, sink);
    std::int32_t value = 0;
    dialogue.flush();
    dialogue.readWhole(value);
    dialogue.readWhole(value);
    EXPECT_TRUE(sink.deliveries.empty());
}

TEST(ConsoleDialogueFlush, AFullBufferGoesOutIn512ByteBlocks) {
    FakeSource source;
    FakeSink sink;
    ConsoleDialogue dialogue(source, sink);
    // One byte short of full: 511 is less than the 512 free, so this is still a plain copy into
    // the buffer.
    dialogue.writeText(std::string(511, 'a'));
    EXPECT_TRUE(sink.deliveries.empty());
    dialogue.writeText("bc");  // the b fills the buffer; the c starts the next
    EXPECT_EQ(std::vector<std::size_t>{512}, sink.deliveries);
    // With the c already pending there are 1101 bytes, which is two full blocks and the 77 that
    // wait for the flush.
    dialogue.writeText(std::string(1100, 'd'));
    EXPECT_EQ((std::vector<std::size_t>{512, 512, 512}), sink.deliveries);
    dialogue.flush();
    EXPECT_EQ((std::vector<std::size_t>{512, 512, 512, 77}), sink.deliveries);
    EXPECT_EQ(std::string(511, 'a') + "bc" + std::string(1100, 'd'), sink.taken);
}

TEST(ConsoleDialogueFlush, AWriteThatJustFillsTheBufferSendsItAtOnce) {
    FakeSource source;
    FakeSink sink;
    ConsoleDialogue dialogue(source, sink);
    dialogue.writeText(std::string(510, 'a'));
    // Exactly two bytes are free. A write that leaves no room counts as filling the buffer, so the
    // block goes out now and not with the next write.
    dialogue.writeText("bc");
    EXPECT_EQ(std::vector<std::size_t>{512}, sink.deliveries);
    dialogue.flush();  // nothing left: no call
    EXPECT_EQ(std::vector<std::size_t>{512}, sink.deliveries);
}

TEST(ConsoleDialogueFlush, ShortWritesLoseNothing) {
    FakeSource source;
    FakeSink sink;
    sink.perCall = 100;
    ConsoleDialogue dialogue(source, sink);
    std::string expected;
    // The numbers and spaces make 1090 bytes, so the buffer fills twice and 66 bytes are left for
    // the flush. Both boundaries fall inside a number: 155 starts at byte 510 and 283 at byte
    // 1022, so whole numbers are also tested where they don't fit in the space left.
    for (int i = 0; i < 300; ++i) {
        dialogue.writeWhole(i);
        dialogue.writeText(" ");
        expected += std::to_string(i) + " ";
    }
    dialogue.flush();
    EXPECT_EQ(expected, sink.taken);
    EXPECT_FALSE(dialogue.outputFailed());
}

TEST(ConsoleDialogueFlush, AFailingSinkStopsAllOutputButNotInput) {
    FakeSource source("8 9\n");
    FakeSink sink;
    // The sink takes "hel" and then fails during the flush that opens the first read. The read
    // must still deliver its 8.
    sink.failAfter = 3;
    ConsoleDialogue dialogue(source, sink);
    dialogue.writeText("hello");
    std::int32_t value = 0;
    EXPECT_TRUE(dialogue.readWhole(value));
    EXPECT_EQ(8, value);
    EXPECT_TRUE(dialogue.outputFailed());
    EXPECT_EQ("hel", sink.taken);
    const std::size_t callsAtFailure = sink.deliveries.size();

    // Enough to fill the buffer several times over, so a dialogue that ignored the failure would
    // call the sink again here, in the flush or in the next read.
    dialogue.writeText(std::string(2000, 'x'));
    dialogue.flush();
    EXPECT_TRUE(dialogue.readWhole(value));
    EXPECT_EQ(9, value);
    EXPECT_EQ(callsAtFailure, sink.deliveries.size());  // no further attempt
    EXPECT_EQ("hel", sink.taken);
}

}  // namespace
}  // namespace console
