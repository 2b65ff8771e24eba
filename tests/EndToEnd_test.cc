// Runs of the built program through pipes and in a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ProgramRun.h"
#include "Transcript.h"

namespace {

using transcript::BANNER;

using program_run::Result;
using program_run::runWithKnownSeed;

TEST(Program, AWholeSessionThroughPipes) {
    std::string expected;
    const Result run = runWithKnownSeed([&expected](std::uint32_t seed) {
        const auto q = transcript::questionsFor(seed, 4);
        expected = BANNER + transcript::prompt(q[0]) + transcript::right() + transcript::prompt(q[1]) +
                   transcript::wrong(q[1]) + transcript::prompt(q[2]) + transcript::right() +
                   transcript::prompt(q[3]) + transcript::summary(3, 2, 66);
        return std::to_string(q[0].product()) + "\n" + std::to_string(q[1].product() + 1) + "\n  " +
               std::to_string(q[2].product()) + "\n1000\n5\n";
    });
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(0, run.exitStatus);
}

// The built program on a pseudo-terminal of its own. Without one (no
// /dev/pts in a bare container, say) there is nothing to test: started()
// is false and failure says why.
class Terminal {
public:
    Terminal() {
        child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (child_ < 0) {
            failure = std::string("forkpty failed, so no pseudo-terminal to run the program on: ") +
                      std::strerror(errno) + " (is /dev/pts mounted?)";
        } else if (child_ == 0) {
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
        if (master_ >= 0) {
            ::close(master_);
        }
    }

    bool started() const { return child_ > 0; }
    pid_t pid() const { return child_; }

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

    // Collects until the program closes the terminal, for at most ten
    // seconds; false if it is still open then.
    bool waitForClose() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (collect(100)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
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
    std::string failure;

private:
    int master_ = -1;
    pid_t child_ = -1;
    bool reaped_ = false;
    std::size_t seen_ = 0;
};

// The prompt must be on the screen while the program waits, and an empty
// line must not end the wait.
TEST(Program, InATerminal) {
    Terminal terminal;
    ASSERT_TRUE(terminal.started()) << terminal.failure;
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
    ASSERT_TRUE(terminal.waitForClose()) << terminal.screen;
    EXPECT_EQ(0, terminal.exitStatus());
}

// Ctrl-D at a question ends the input: the summary comes at once and ends on
// its empty line, with no closing prompt left on the screen for keys that
// would go to the shell.
TEST(Program, EndOfInputKeyInATerminal) {
    Terminal terminal;
    ASSERT_TRUE(terminal.started()) << terminal.failure;
    ASSERT_TRUE(terminal.waitFor(" = ? ")) << terminal.screen;
    terminal.type("\x04");
    ASSERT_TRUE(terminal.waitForClose()) << terminal.screen;
    EXPECT_EQ(0, terminal.exitStatus());
    const std::string tail = " = ? " + transcript::totals(0, 0, 0);
    ASSERT_GE(terminal.screen.size(), tail.size()) << terminal.screen;
    EXPECT_EQ(tail, terminal.screen.substr(terminal.screen.size() - tail.size()));
}

// While it waits for an answer the program is confined: no new privileges,
// and a seccomp filter (mode 2). Then it plays on to a normal end.
TEST(Program, ConfinedWhileItWaits) {
    if (DRILL_SANITIZED) {
        GTEST_SKIP() << "the sanitizer build does not confine itself";
    }
    Terminal terminal;
    ASSERT_TRUE(terminal.started()) << terminal.failure;
    ASSERT_TRUE(terminal.waitFor(" = ? ")) << terminal.screen;
    std::ifstream statusFile("/proc/" + std::to_string(terminal.pid()) + "/status");
    std::stringstream status;
    status << statusFile.rdbuf();
    EXPECT_NE(std::string::npos, status.str().find("\nNoNewPrivs:\t1\n")) << status.str();
    EXPECT_NE(std::string::npos, status.str().find("\nSeccomp:\t2\n")) << status.str();

    terminal.type("1000\n0\n");
    ASSERT_TRUE(terminal.waitForClose()) << terminal.screen;
    EXPECT_EQ(0, terminal.exitStatus());
    EXPECT_NE(std::string::npos, terminal.screen.find("TOTAL DES QUESTIONS: 0\n")) << terminal.screen;
}

}  // namespace
