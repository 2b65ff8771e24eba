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
    // `environment`, when given, is one more NAME=value for the program.
    explicit Terminal(const char* environment = nullptr) {
        child_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (child_ < 0) {
            failure = std::string("forkpty failed, so no pseudo-terminal to run the program on: ") +
                      std::strerror(errno) + " (is /dev/pts mounted?)";
        } else if (child_ == 0) {
            if (environment != nullptr) {
                ::putenv(const_cast<char*>(environment));
            }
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

// The menu entry's sign that the terminal window closes with the program.
constexpr const char* WINDOW_SIGN = "MULTIPLICATION_DRILL_WINDOW=closes";
const std::string TITLE = "\x1b]0;Tables de multiplication\x07";
const std::string CLOSE_LINE = "Tapez sur ENTREE pour fermer la fenetre. ";
// In such a window the program first asks for focus reports; once it has
// waited, it stops them and asks for the terminal's status.
const std::string REPORT_FOCUS = "\x1b[?1004h";
const std::string STOP_REPORTING = "\x1b[?1004l\x1b[5n";
const std::string FOCUS_IN = "\x1b[I";
const std::string FOCUS_OUT = "\x1b[O";
const std::string STATUS_OK = "\x1b[0n";

// Plays the terminal's part at a window's start, as VTE's terminals do:
// the focus reported at once, the status answered.
void focusAtOnce(Terminal& terminal) {
    ASSERT_TRUE(terminal.waitFor(TITLE + REPORT_FOCUS)) << terminal.screen;
    terminal.type(FOCUS_IN);
    ASSERT_TRUE(terminal.waitFor(STOP_REPORTING)) << terminal.screen;
    terminal.type(STATUS_OK);
}

// Before its first word, in such a window, the program waits until the
// window has the keyboard's focus, as the terminal reports it, so that a
// screen reader is there to hear it; or for a moment when the terminal
// reports nothing. Then the terminal is as it was: lines edited and
// echoed.
TEST(Program, InAWindowTheFirstWordWaitsForTheFocus) {
    struct StartCase {
        const char* name;
        void (*start)(Terminal&);
    };
    const StartCase cases[] = {
        {"the focus reported at once", focusAtOnce},
        {"the window without the focus at first",
         [](Terminal& terminal) {
             ASSERT_TRUE(terminal.waitFor(TITLE + REPORT_FOCUS)) << terminal.screen;
             terminal.type(FOCUS_OUT);
             for (int i = 0; i < 5; ++i) {  // half a second: well within the wait's limit
                 ASSERT_TRUE(terminal.collect(100));
             }
             ASSERT_EQ(std::string::npos, terminal.screen.find("1004l"))
                 << "the wait ended without the focus";
             terminal.type(FOCUS_IN);
             ASSERT_TRUE(terminal.waitFor(STOP_REPORTING)) << terminal.screen;
             terminal.type(STATUS_OK);
         }},
        {"a terminal that reports nothing and does not answer",
         [](Terminal& terminal) {
             ASSERT_TRUE(terminal.waitFor(TITLE + REPORT_FOCUS + STOP_REPORTING)) << terminal.screen;
         }},
    };
    for (const StartCase& start : cases) {
        SCOPED_TRACE(start.name);
        Terminal terminal(WINDOW_SIGN);
        ASSERT_TRUE(terminal.started()) << terminal.failure;
        start.start(terminal);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(terminal.waitFor(" = ? ")) << terminal.screen;
        const std::string opening = TITLE + REPORT_FOCUS + STOP_REPORTING + BANNER;
        EXPECT_EQ(opening, terminal.screen.substr(0, opening.size()));
        terminal.type("\n");  // echoed, and the program keeps waiting
        ASSERT_TRUE(terminal.waitFor("\n")) << terminal.screen;
        EXPECT_EQ(" = ? \n", terminal.screen.substr(terminal.screen.size() - 6));
        terminal.type("1000\n");
        ASSERT_TRUE(terminal.waitFor("terminer. ")) << terminal.screen;
        EXPECT_NE(std::string::npos, terminal.screen.find("TOTAL DES QUESTIONS: 0\n")) << terminal.screen;
        terminal.type("7\n");
        ASSERT_TRUE(terminal.waitForClose()) << terminal.screen;
        EXPECT_EQ(0, terminal.exitStatus());
    }
}

// Keys typed while the program waits for its window are its first input,
// as the terminal would have given it: a line at a time, with erase and
// the end-of-input key obeyed, and echoed before the banner. A focus report
// that comes as the wait ends is not read as an answer.
TEST(Program, InAWindowKeysTypedInTheWaitAreItsFirstInput) {
    struct TypedCase {
        const char* name;
        const char* keys;
        const char* echo;
        std::string until;  // what the screen ends with once they are taken
        const char* then;   // what closes the window after that, if anything
    };
    const TypedCase cases[] = {
        {"1000 and Enter", "1000\n", "1000\n", transcript::summary(0, 0, 0), "7\n"},
        {"two digits erased, then 1000",
         "12\x7f\x7f"
         "1000\n",
         "1000\n", transcript::summary(0, 0, 0), "7\n"},
        // The word ends the game early; the second line answers the wait
        // for Enter that keeps the window.
        {"a word, and Enter twice", "mot\n\n", "mot\n\n", CLOSE_LINE, ""},
        {"the end-of-input key", "\x04", "", CLOSE_LINE, "\n"},
    };
    for (const TypedCase& typed : cases) {
        SCOPED_TRACE(typed.name);
        Terminal terminal(WINDOW_SIGN);
        ASSERT_TRUE(terminal.started()) << terminal.failure;
        ASSERT_TRUE(terminal.waitFor(TITLE + REPORT_FOCUS)) << terminal.screen;
        terminal.type(typed.keys);
        ASSERT_TRUE(terminal.waitFor(STOP_REPORTING)) << terminal.screen;
        terminal.type(FOCUS_OUT + STATUS_OK);
        ASSERT_TRUE(terminal.waitFor(typed.until)) << terminal.screen;
        const std::string start = TITLE + REPORT_FOCUS + STOP_REPORTING + typed.echo + BANNER;
        EXPECT_EQ(start, terminal.screen.substr(0, start.size()));
        if (*typed.then != '\0') {
            terminal.type(typed.then);
        }
        ASSERT_TRUE(terminal.waitForClose()) << terminal.screen;
        EXPECT_EQ(0, terminal.exitStatus());
    }
}

// In a window that closes with it, the program names the window, and a game
// that ends without its closing read (a word, a typo, the end-of-input key)
// keeps the summary on screen under one more line until Enter is pressed
// again. The normal end (1000, then the last number) closes at once.
TEST(Program, InAWindowThatClosesWithItAnEarlyEndWaitsForEnter) {
    struct EndCase {
        const char* name;
        const char* keys;  // typed at the first question
        bool waits;
    };
    for (const EndCase& end :
         {EndCase{"a word typed on AZERTY's digit row", "&\xc3\xa9\n", true}, EndCase{"a typo", "4r\n", true},
          EndCase{"the end-of-input key", "\x04", true}, EndCase{"the stop answer", "1000\n", false}}) {
        SCOPED_TRACE(end.name);
        Terminal terminal(WINDOW_SIGN);
        ASSERT_TRUE(terminal.started()) << terminal.failure;
        focusAtOnce(terminal);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_TRUE(terminal.waitFor(" = ? ")) << terminal.screen;
        terminal.type(end.keys);
        if (end.waits) {
            ASSERT_TRUE(terminal.waitFor("%\n\n" + CLOSE_LINE)) << terminal.screen;
            // What was left of the line typed does not answer it: the
            // window is still open half a second later.
            for (int i = 0; i < 5; ++i) {
                ASSERT_TRUE(terminal.collect(100)) << terminal.screen;
            }
            EXPECT_EQ(CLOSE_LINE, terminal.screen.substr(terminal.screen.size() - CLOSE_LINE.size()));
            terminal.type("\n");
        } else {
            ASSERT_TRUE(terminal.waitFor("terminer. ")) << terminal.screen;
            terminal.type("7\n");
        }
        ASSERT_TRUE(terminal.waitForClose()) << terminal.screen;
        EXPECT_EQ(0, terminal.exitStatus());
        EXPECT_EQ(end.waits, terminal.screen.find(CLOSE_LINE) != std::string::npos) << terminal.screen;
    }
}

// The sign alone does not make a window: with the output going to a pipe,
// the program writes what it always writes, byte for byte.
TEST(Program, TheWindowSignWithoutATerminalChangesNothing) {
    ASSERT_EQ(0, ::putenv(const_cast<char*>(WINDOW_SIGN)));
    std::string expected;
    const Result run = runWithKnownSeed([&expected](std::uint32_t seed) {
        const auto q = transcript::questionsFor(seed, 2);
        expected = BANNER + transcript::prompt(q[0]) + transcript::wrong(q[0]) + transcript::prompt(q[1]) +
                   transcript::totals(1, 0, 0);
        return std::string("abc\n");
    });
    EXPECT_EQ(expected, run.out);
    EXPECT_EQ(0, run.exitStatus);
}

}  // namespace
