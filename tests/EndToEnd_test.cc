// Runs of the built program through pipes and in a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "Transcript.h"

extern char** environ;

namespace {

using transcript::BANNER;

struct Finished {
    std::string out;
    std::string err;
    int status = -1;        // exit status, or -1 when killed by a signal
    std::uint32_t seed = 0; // the clock reading, when it was the same before and after
    bool seedKnown = false;
};

std::string readAll(int descriptor) {
    std::string text;
    char block[4096];
    ssize_t got;
    while ((got = ::read(descriptor, block, sizeof block)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0) {
            text.append(block, static_cast<std::size_t>(got));
        }
    }
    return text;
}

// Runs the program with `input` as standard input (from a file, so it can be
// of any size) and standard output to `outputPath`, or to a pipe when empty.
Finished runProgram(const std::string& input, const char* outputPath = nullptr) {
    char inputPath[] = "/tmp/drill-input-XXXXXX";
    const int inputFile = ::mkstemp(inputPath);
    EXPECT_GE(inputFile, 0);
    EXPECT_EQ(static_cast<ssize_t>(input.size()), ::write(inputFile, input.data(), input.size()));
    ::close(inputFile);

    int outPipe[2], errPipe[2];
    EXPECT_EQ(0, ::pipe(outPipe));
    EXPECT_EQ(0, ::pipe(errPipe));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath, O_RDONLY, 0);
    if (outputPath != nullptr) {
        posix_spawn_file_actions_addopen(&actions, 1, outputPath, O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);

    Finished run;
    char binary[] = DRILL_BINARY;
    char* argv[] = {binary, nullptr};
    const std::time_t before = std::time(nullptr);
    pid_t child = 0;
    EXPECT_EQ(0, ::posix_spawn(&child, binary, &actions, nullptr, argv, environ));
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    std::thread errReader([&] { run.err = readAll(errPipe[0]); });
    run.out = readAll(outPipe[0]);
    errReader.join();
    int wait = 0;
    ::waitpid(child, &wait, 0);
    const std::time_t after = std::time(nullptr);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ::unlink(inputPath);

    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    run.seedKnown = before == after;
    run.seed = static_cast<std::uint32_t>(before);
    return run;
}

// Runs until a run falls within one clock second, so its questions are known.
template <typename Script>
Finished runWithKnownSeed(Script script) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::uint32_t seed = static_cast<std::uint32_t>(std::time(nullptr));
        Finished run = runProgram(script(seed));
        if (run.seedKnown && run.seed == seed) {
            return run;
        }
    }
    ADD_FAILURE() << "the clock second changed during every attempt";
    return {};
}

TEST(Program, AWholeSessionThroughPipes) {
    std::string expected;
    const Finished run = runWithKnownSeed([&expected](std::uint32_t seed) {
        const auto q = transcript::questionsFor(seed, 4);
        expected = BANNER + transcript::prompt(q[0]) + transcript::right() + transcript::prompt(q[1]) +
                   transcript::wrong(q[1]) + transcript::prompt(q[2]) + transcript::right() +
                   transcript::prompt(q[3]) + transcript::summary(3, 2, 66);
        return std::to_string(q[0].product()) + "\n" + std::to_string(q[1].product() + 1) + "\n  " +
               std::to_string(q[2].product()) + "\n1000\n5\n";
    });
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.status);
}

TEST(Program, AThousandAnswersEndTheRunWithoutSummary) {
    std::string expected;
    const Finished run = runWithKnownSeed([&expected](std::uint32_t seed) {
        std::string input;
        expected = BANNER;
        for (const transcript::Factors& q : transcript::questionsFor(seed, 1000)) {
            input += std::to_string(q.product()) + "\n";
            expected += transcript::prompt(q) + transcript::right();
        }
        return input + "1000\n";
    });
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ(0, run.status);
}

TEST(Program, EmptyInputShowsTheSummary) {
    const Finished run = runProgram("");
    ASSERT_GT(run.out.size(), BANNER.size());
    EXPECT_EQ(BANNER, run.out.substr(0, BANNER.size()));
    const std::string tail = transcript::summary(0, 0, 0);
    ASSERT_GE(run.out.size(), tail.size());
    EXPECT_EQ(tail, run.out.substr(run.out.size() - tail.size()));
    EXPECT_EQ(0, run.status);
}

TEST(Program, OutputThatCannotBeDeliveredGivesStatusOne) {
    const Finished run = runProgram("40\n1000\n", "/dev/full");
    EXPECT_EQ(1, run.status);
    EXPECT_EQ("", run.err);
}

// A terminal: the prompt must be on the screen while the program waits, and
// an empty line must not end the wait.
class Terminal {
public:
    Terminal() {
        child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (child_ == 0) {
            char binary[] = DRILL_BINARY;
            char* argv[] = {binary, nullptr};
            ::execv(binary, argv);
            ::_exit(127);
        }
    }
    ~Terminal() {
        if (child_ > 0 && !reaped_) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        ::close(master_);
    }

    // Collects output until `text` appears after what earlier waits found,
    // for at most ten seconds.
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::size_t found;
        while ((found = screen.find(text, seen_)) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !collect(100)) {
                return false;
            }
        }
        seen_ = found + text.size();
        return true;
    }

    // Collects whatever comes within `milliseconds`; false once the
    // terminal has closed.
    bool collect(int milliseconds) {
        pollfd watched{master_, POLLIN, 0};
        if (::poll(&watched, 1, milliseconds) <= 0) {
            return true;
        }
        char block[1024];
        const ssize_t got = ::read(master_, block, sizeof block);
        if (got <= 0) {
            return false;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (block[i] != '\r') {  // the terminal's own CR before each LF
                screen += block[i];
            }
        }
        return true;
    }

    void type(const std::string& keys) {
        ASSERT_EQ(static_cast<ssize_t>(keys.size()), ::write(master_, keys.data(), keys.size()));
    }

    int exitStatus() {
        int wait = 0;
        ::waitpid(child_, &wait, 0);
        reaped_ = true;
        return WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    }

    std::string screen;

private:
    int master_ = -1;
    pid_t child_ = -1;
    bool reaped_ = false;
    std::size_t seen_ = 0;
};

TEST(Program, InATerminal) {
    Terminal terminal;
    ASSERT_TRUE(terminal.waitFor(" = ? ")) << terminal.screen;
    ASSERT_EQ(BANNER, terminal.screen.substr(0, BANNER.size()));
    int left = 0, right = 0;
    ASSERT_EQ(2, std::sscanf(terminal.screen.c_str() + BANNER.size(), "%d x %d = ? ", &left, &right));
    EXPECT_EQ(" = ? ", terminal.screen.substr(terminal.screen.size() - 5));  // shown before any key

    terminal.type("\n");  // an empty line: echoed, and the program keeps waiting
    for (int i = 0; i < 5; ++i) {
        terminal.collect(100);
    }
    EXPECT_EQ(" = ? \n", terminal.screen.substr(terminal.screen.size() - 6));

    terminal.type(std::to_string(left * right) + "\n");
    ASSERT_TRUE(terminal.waitFor("C'est juste.\n\n")) << terminal.screen;
    ASSERT_TRUE(terminal.waitFor(" = ? ")) << terminal.screen;
    terminal.type("1000\n");
    ASSERT_TRUE(terminal.waitFor("terminer. ")) << terminal.screen;
    EXPECT_NE(std::string::npos, terminal.screen.find("TOTAL DES QUESTIONS: 1\n"));
    terminal.type("\n");  // the closing read waits past empty lines too
    terminal.collect(300);
    terminal.type("0\n");
    while (terminal.collect(5000)) {
    }
    EXPECT_EQ(0, terminal.exitStatus());
}

}  // namespace
