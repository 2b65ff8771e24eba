// The built program against broken outputs, missing or hostile inputs and
// very long ones: it must never crash, hang, grow, or lose what it can
// deliver. Each case states what reaches standard output and how it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "Transcript.h"

namespace {

using program_run::Launch;
using program_run::Result;
using program_run::runWithKnownSeed;
using transcript::BANNER;

// Output that has a banner, one prompt of whatever question, then `tail`.
void expectOnePromptThen(const std::string& out, const std::string& tail) {
    ASSERT_GE(out.size(), BANNER.size() + tail.size());
    EXPECT_EQ(BANNER, out.substr(0, BANNER.size()));
    EXPECT_EQ(tail, out.substr(out.size() - tail.size()));
    int left = 0, right = 0;
    ASSERT_EQ(2, std::sscanf(out.c_str() + BANNER.size(), "%d x %d", &left, &right));
    EXPECT_EQ(BANNER + transcript::prompt({left, right}) + tail, out);
}

// Standard output that takes nothing: exit status 1, no message anywhere.
TEST(FaultMatrix, OutputThatTakesNothing) {
    struct OutputCase {
        const char* name;
        Launch::Output output;
        const char* path;
    };
    const OutputCase cases[] = {
        {"closed", Launch::Output::Closed, ""},
        {"/dev/full", Launch::Output::Path, "/dev/full"},
    };
    for (const OutputCase& c : cases) {
        Launch setup;
        setup.text = "40\n59\n1000\n0\n";
        setup.output = c.output;
        setup.outputPath = c.path;
        const Result run = program_run::run(setup);
        EXPECT_FALSE(run.timedOut) << c.name;
        EXPECT_EQ(0, run.signal) << c.name;
        EXPECT_EQ(1, run.exitStatus) << c.name;
        EXPECT_EQ("", run.err) << c.name;
    }
}

// A pipe whose reader has gone: the platform's default for SIGPIPE ends the
// program at its first write; where the parent ignores SIGPIPE the write
// fails instead, and the status is 1.
TEST(FaultMatrix, APipeWithoutReader) {
    Launch setup;
    setup.text = "40\n1000\n0\n";
    setup.output = Launch::Output::PipeWithoutReader;
    const Result killed = program_run::run(setup);
    EXPECT_EQ(SIGPIPE, killed.signal);
    EXPECT_EQ("", killed.err);

    setup.ignoreBrokenPipe = true;
    const Result failed = program_run::run(setup);
    EXPECT_EQ(0, failed.signal);
    EXPECT_EQ(1, failed.exitStatus);
    EXPECT_EQ("", failed.err);
}

// No input at all: the summary of zero questions at once, without a closing
// prompt that nothing could answer; status 0.
TEST(FaultMatrix, InputThatGivesNothing) {
    struct InputCase {
        const char* name;
        Launch::Input input;
        const char* path;
    };
    const InputCase cases[] = {
        {"closed", Launch::Input::Closed, ""},
        {"a directory", Launch::Input::Path, "/"},
        {"at its end from the start", Launch::Input::Path, "/dev/null"},
    };
    for (const InputCase& c : cases) {
        Launch setup;
        setup.input = c.input;
        setup.inputPath = c.path;
        const Result run = program_run::run(setup);
        SCOPED_TRACE(c.name);
        expectOnePromptThen(run.out, transcript::totals(0, 0, 0));
        EXPECT_EQ(0, run.exitStatus);
        EXPECT_EQ("", run.err);
    }
}

// Hostile bytes where an answer is expected: what is no number is judged as
// 0 and ends the input; line ends of either kind read alike.
TEST(FaultMatrix, InputThatIsNoNumber) {
    struct HostileCase {
        const char* name;
        std::string after;  // what follows a right answer to the first question
    };
    const HostileCase cases[] = {
        {"a word", "xyz\n40\n"},
        {"binary garbage", std::string("\x01\x7f\xfe\xff\x1b[2J\x08", 9)},
        {"NUL bytes", std::string("\0\0 5\n", 5)},
        {"bytes above 127", "\xe9t\xe9\n"},
    };
    for (const HostileCase& c : cases) {
        std::string expected;
        const Result run = runWithKnownSeed([&](std::uint32_t seed) {
            const auto q = transcript::questionsFor(seed, 3);
            expected = BANNER + transcript::prompt(q[0]) + transcript::right() + transcript::prompt(q[1]) +
                       transcript::wrong(q[1]) + transcript::prompt(q[2]) + transcript::totals(2, 1, 50);
            return std::to_string(q[0].product()) + "\n" + c.after;
        });
        EXPECT_EQ(expected, run.out) << c.name;
        EXPECT_EQ(0, run.exitStatus) << c.name;
        EXPECT_EQ("", run.err) << c.name;
    }
}

TEST(FaultMatrix, CarriageReturnLineFeedLines) {
    std::string expected;
    const Result run = runWithKnownSeed([&](std::uint32_t seed) {
        const auto q = transcript::questionsFor(seed, 3);
        expected = BANNER + transcript::prompt(q[0]) + transcript::right() + transcript::prompt(q[1]) +
                   transcript::wrong(q[1]) + transcript::prompt(q[2]) + transcript::summary(2, 1, 50);
        return std::to_string(q[0].product()) + "\r\n" + std::to_string(q[1].product() + 1) +
               "\r\n1000\r\n0\r\n";
    });
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ(0, run.exitStatus);
}

// 100 000 digits on one line: 15 at a time, each clamped and judged wrong,
// until the cap ends the run.
TEST(FaultMatrix, ALineOfAHundredThousandDigits) {
    std::string expected;
    const Result run = runWithKnownSeed([&](std::uint32_t seed) {
        expected = BANNER;
        for (const transcript::Factors& q : transcript::questionsFor(seed, 1000)) {
            expected += transcript::prompt(q) + transcript::wrong(q);
        }
        return std::string(100000, '7') + "\n";
    });
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ(0, run.exitStatus);
}

// A gigabyte of blanks before the answer, made on the fly: the answer is
// judged and memory stays where a short session has it.
TEST(FaultMatrix, AGigabyteOfBlanksThenAnAnswer) {
    Launch blanks;
    blanks.input = Launch::Input::Stream;
    blanks.timeoutSeconds = 240;
    blanks.stream = [](int pipe) {
        const std::string megabyte(1 << 20, ' ');
        for (int i = 0; i < 1024; ++i) {
            for (std::size_t at = 0; at < megabyte.size();) {
                const ssize_t put = ::write(pipe, megabyte.data() + at, megabyte.size() - at);
                if (put <= 0) {
                    return;
                }
                at += static_cast<std::size_t>(put);
            }
        }
        (void)!::write(pipe, "\n\t 1\n", 5);
    };
    const Result longRun = program_run::run(blanks);
    ASSERT_FALSE(longRun.timedOut);
    EXPECT_EQ(0, longRun.exitStatus);
    EXPECT_NE(std::string::npos, longRun.out.find("C'est faux\nLA REPONSE EST: "));
    EXPECT_NE(std::string::npos, longRun.out.find("TOTAL DES QUESTIONS: 1\n"));

    // The sanitizers' own bookkeeping moves by more than this between runs.
    if (DRILL_SANITIZED) {
        return;
    }
    // One run's peak moves by up to about 150 KiB with where the loader
    // happens to place libc (the kernel maps its pages 64 KiB at a time),
    // in either direction: the baseline is the median of several short
    // sessions, and what matters is that the long stream costs no more.
    Launch shortSession;
    shortSession.text = "1\n";
    std::vector<long> shortPeaks;
    for (int i = 0; i < 7; ++i) {
        shortPeaks.push_back(program_run::run(shortSession).peakKiB);
    }
    std::sort(shortPeaks.begin(), shortPeaks.end());
    const long shortMedian = shortPeaks[shortPeaks.size() / 2];
    EXPECT_LE(longRun.peakKiB, shortMedian + 300)
        << "peak KiB: short sessions' median " << shortMedian << ", long " << longRun.peakKiB;
}

// The cap reached with input left over: nothing past the block that held the
// 1000th answer is read. The input file's offset, shared with the program,
// shows how far it read.
TEST(FaultMatrix, TheCapLeavesTheRestUnread) {
    char path[] = "/tmp/drill-leftover-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::unlink(path);
    std::string expected;
    std::size_t answersEnd = 0;
    const Result run = runWithKnownSeed([&](std::uint32_t seed) {
        std::string input;
        expected = BANNER;
        for (const transcript::Factors& q : transcript::questionsFor(seed, 1000)) {
            input += std::to_string(q.product()) + "\n";
            expected += transcript::prompt(q) + transcript::right();
        }
        answersEnd = input.size();
        for (int i = 0; i < 5000; ++i) {
            input += "5\n";
        }
        EXPECT_EQ(0, ::ftruncate(file, 0));
        EXPECT_EQ(static_cast<ssize_t>(input.size()), ::pwrite(file, input.data(), input.size(), 0));
        ::lseek(file, 0, SEEK_SET);
        Launch setup;
        setup.input = Launch::Input::File;
        setup.file = file;
        return setup;
    });
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ(0, run.exitStatus);
    // The last read looked at the line feed after the 1000th answer.
    const std::size_t lineFeed = answersEnd - 1;
    EXPECT_EQ(static_cast<off_t>((lineFeed / 512 + 1) * 512), ::lseek(file, 0, SEEK_CUR));
    ::close(file);
}

}  // namespace
