#include "console/ProgramWindow.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "console/Environment.h"
#include "console/StandardStreams.h"

namespace console {
namespace {

// OSC 0 sets the window's title and its icon's name, which taskbars show;
// every terminal a desktop opens (xterm, VTE's, Konsole) takes it. It comes
// first, so that a screen reader finds the window already named when it
// gets there, and does not say the name a second time as it changes.
constexpr char NAME_START[] = "\x1b]0;";
constexpr char NAME_END[] = "\x07";
// DECSET 1004 asks the terminal to report its focus: ESC [ I when the
// window gains it, ESC [ O when it loses it. VTE's terminals also report
// the focus they already have, at once; xterm reports changes only.
constexpr char REPORT_FOCUS[] = "\x1b[?1004h";
// Then the reports stop, and a status request (DSR 5) follows: the
// terminal answers it with ESC [ 0 n after any report it sent before it
// stopped, so that none is left for the dialogue to read as an answer.
constexpr char STOP_REPORTING[] = "\x1b[?1004l\x1b[5n";

// Once the reports have stopped, how long the program waits for the
// status answer, at most. Every terminal a desktop opens answers within
// milliseconds; the limit is generous because an answer that came after
// it would be read as the first answer's line, and fail it.
constexpr int STATUS_ANSWER_LIMIT_MS = 1500;

// Writes it all to standard output, through the program's own sink, which
// waits out interruptions and a descriptor left non-blocking. A failure is
// left for the dialogue to find, and say so.
void writeAll(const char* bytes, std::size_t size) {
    StandardOutput output;
    while (size > 0) {
        const std::size_t put = output.deliver(bytes, size);
        if (put == 0) {
            return;
        }
        bytes += put;
        size -= put;
    }
}

template <std::size_t size>
void writeAll(const char (&text)[size]) {
    writeAll(text, size - 1);
}

long long nowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What the terminal has said so far.
struct Terminal {
    bool reportsFocus = false;  // it has sent a focus report
    bool focused = false;       // the window has the focus
    long long focusedAt = 0;    // since when
    bool answered = false;      // it has answered the status request
};

// Whether `block` holds `sequence` at `at`.
template <std::size_t size>
bool holds(const char* block, std::size_t blockSize, std::size_t at, const char (&sequence)[size]) {
    return blockSize - at >= size - 1 && std::memcmp(block + at, sequence, size - 1) == 0;
}

// Keeps a key the child typed, edited as the terminal's own line editing
// would have: erase takes back the last key of the line, kill the whole
// line, and the end-of-input key is marked.
void keep(char key, const termios& modes, KeysTypedAhead& typed) {
    const auto lineStart = [&typed] {
        std::size_t start = typed.count;
        while (start > 0 && typed.keys[start - 1] != '\n' &&
               typed.keys[start - 1] != KeysTypedAhead::END_OF_INPUT) {
            --start;
        }
        return start;
    };
    const auto is = [&modes, key](int which) {
        return modes.c_cc[which] != 0 && key == static_cast<char>(modes.c_cc[which]);
    };
    if (is(VERASE)) {
        typed.count = typed.count > lineStart() ? typed.count - 1 : typed.count;
    } else if (is(VKILL)) {
        typed.count = lineStart();
    } else if (typed.count < KeysTypedAhead::CAPACITY) {
        typed.keys[typed.count++] = is(VEOF) ? KeysTypedAhead::END_OF_INPUT : key;
    }
}

// Takes the terminal's reports and answer out of `block`, and keeps
// everything else, the child's keys, in `typed`. A terminal writes each
// report in one piece.
void sortOut(const char* block, std::size_t size, const termios& modes, Terminal& terminal,
             KeysTypedAhead& typed) {
    for (std::size_t i = 0; i < size; ++i) {
        if (holds(block, size, i, "\x1b[I") || holds(block, size, i, "\x1b[O")) {
            terminal.reportsFocus = true;
            terminal.focused = block[i + 2] == 'I';
            terminal.focusedAt = nowMs();
            i += 2;
        } else if (holds(block, size, i, "\x1b[0n")) {
            terminal.answered = true;
            i += 3;
        } else {
            keep(block[i], modes, typed);
        }
    }
}

// Shows the keys kept, as the terminal's echo would have: what is printed
// and the line breaks.
void echo(const KeysTypedAhead& typed) {
    char shown[KeysTypedAhead::CAPACITY];
    std::size_t size = 0;
    for (std::size_t i = 0; i < typed.count; ++i) {
        const char key = typed.keys[i];
        if (key == '\n' || (key >= ' ' && key != '\x7f')) {
            shown[size++] = key;
        }
    }
    writeAll(shown, size);
}

// Reads what the terminal sends until `done` says so or `deadline` (a
// nowMs() time, which `done` may move) has passed. False once the
// terminal has gone.
template <typename Done>
bool readUntil(const termios& modes, Terminal& terminal, KeysTypedAhead& typed, Done done) {
    for (;;) {
        const long long now = nowMs();
        const long long deadline = done(now);
        if (deadline <= now) {
            return true;
        }
        pollfd watched{0, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(deadline - now));
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        char block[KeysTypedAhead::CAPACITY];
        const ssize_t got = ::read(0, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        sortOut(block, static_cast<std::size_t>(got), modes, terminal, typed);
    }
}

}  // namespace

bool windowClosesWithProgram() {
    const char* sign = environmentValue("MULTIPLICATION_DRILL_WINDOW=");
    const char* rest = sign == nullptr ? nullptr : afterPrefix(sign, "closes");
    return rest != nullptr && *rest == '\0' && ::isatty(0) == 1 && ::isatty(1) == 1;
}

// The wait reads the terminal byte by byte as it comes (no line editing,
// no echo, which would show the reports as text), and ends:
//  - FOCUS_SETTLE_MS after the window has the focus;
//  - at once when the child types: the child is there already;
//  - after SILENT_TERMINAL_WAIT_MS when the terminal has reported nothing;
//  - after FOCUS_WAIT_LIMIT_MS in any case: a window left without the focus
//    still shows its game.
void prepareWindow(KeysTypedAhead& typed) {
    termios saved{};
    if (::tcgetattr(0, &saved) != 0) {
        return;
    }
    termios reading = saved;
    reading.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    reading.c_cc[VMIN] = 0;
    reading.c_cc[VTIME] = 0;
    ::tcsetattr(0, TCSANOW, &reading);
    writeAll(NAME_START);
    writeAll(WINDOW_TITLE, std::strlen(WINDOW_TITLE));
    writeAll(NAME_END);
    writeAll(REPORT_FOCUS);

    Terminal terminal;
    const long long started = nowMs();
    const bool there = readUntil(saved, terminal, typed, [&](long long now) {
        if (typed.count > 0) {
            return now;
        }
        long long until = started + (terminal.reportsFocus ? FOCUS_WAIT_LIMIT_MS : SILENT_TERMINAL_WAIT_MS);
        if (terminal.focused && terminal.focusedAt + FOCUS_SETTLE_MS < until) {
            until = terminal.focusedAt + FOCUS_SETTLE_MS;
        }
        return until;
    });
    writeAll(STOP_REPORTING);
    if (there) {
        const long long stopped = nowMs();
        readUntil(saved, terminal, typed,
                  [&](long long now) { return terminal.answered ? now : stopped + STATUS_ANSWER_LIMIT_MS; });
    }
    ::tcsetattr(0, TCSANOW, &saved);
    if (saved.c_lflag & ECHO) {
        echo(typed);
    }
}

}  // namespace console
