// The window a desktop opens for the program alone and closes the moment the
// program ends: a terminal started by the menu entry on Linux, a console
// started from the Start menu or by a double-click on Windows. Only there
// does the drill name its window, wait until the window can be heard before
// its first word, and hold an early end on screen; started any other way (a
// shell, a pipe, a file, a test's pseudo-terminal, the page) it writes and
// reads exactly what it always has.
//
// The third platform part, a file per platform, chosen in CMakeLists.txt:
//  - POSIX: a terminal window gives no sign of its own that a test's
//    pseudo-terminal would not give too, so the menu entry says it, with the
//    environment variable MULTIPLICATION_DRILL_WINDOW=closes; both standard
//    streams must also be terminals. The title is set with the terminal's
//    own control sequence, and the terminal's focus reports say when the
//    window has the keyboard.
//  - Windows: the program is the only process of its console, and both
//    standard streams are that console: no shell started it, and nothing is
//    redirected. The title is the console's.
//  - WebAssembly: the page is its own window, and nothing here applies.
#pragma once

#include <cstddef>

#include "console/ByteStream.h"

namespace console {

// The game's name, as the window shows it.
inline constexpr const char* WINDOW_TITLE = "Tables de multiplication";

// How long the program waits for the window's keyboard focus before its
// first word, at most, when the terminal reports focus (POSIX)...
inline constexpr int FOCUS_WAIT_LIMIT_MS = 3000;
// ... and when the terminal has said nothing at all by then: a terminal
// that does not report focus, or one that reports only a change (xterm,
// whose window had the focus already).
inline constexpr int SILENT_TERMINAL_WAIT_MS = 700;
// Once the window has the focus, how long the program leaves a screen
// reader to take it there (say the window's name, move its own point of
// focus) before the first word: words written before that are not read,
// or read twice. Orca on a machine busy on every core was seen to take a
// third of a second.
inline constexpr int FOCUS_SETTLE_MS = 700;

// Whether the program is in such a window. Asked once, before anything is
// written or read.
bool windowClosesWithProgram();

// The keys typed while the program waited for its window, kept for the
// dialogue's first reads: a source that gives them first, a line at a
// time as a terminal does, then the rest of standard input. The wait
// keeps them edited as the terminal would have (erase, kill), and marks
// the end-of-input key with END_OF_INPUT, which ends that fetch.
class KeysTypedAhead final : public ByteSource {
public:
    explicit KeysTypedAhead(ByteSource& rest) : rest_(rest) {}
    std::size_t fetch(char* buffer, std::size_t capacity) override {
        if (given_ == count) {
            return rest_.fetch(buffer, capacity);
        }
        std::size_t size = 0;
        while (given_ < count && size < capacity) {
            const char key = keys[given_++];
            if (key == END_OF_INPUT) {
                break;
            }
            buffer[size++] = key;
            if (key == '\n') {
                break;
            }
        }
        return size;
    }

    static constexpr char END_OF_INPUT = '\x04';
    // Room for what a child could type in the wait's few seconds.
    static constexpr std::size_t CAPACITY = 64;
    char keys[CAPACITY] = {};
    std::size_t count = 0;

private:
    ByteSource& rest_;
    std::size_t given_ = 0;
};

// For such a window only, before anything else is written or read: shows
// WINDOW_TITLE as the window's title, then waits until the window has the
// keyboard's focus and a moment more, within the limits above, so that a
// screen reader is on the window when the first word comes. What the child
// types meanwhile is kept in `typed`. Leaves the terminal's modes as it
// found them.
void prepareWindow(KeysTypedAhead& typed);

}  // namespace console
