// The window a desktop opens for the program alone and closes the moment the
// program ends: a terminal started by the menu entry on Linux, a console
// started from the Start menu or by a double-click on Windows. Only there
// does the drill name its window and hold an early end on screen; started
// any other way (a shell, a pipe, a file, a test's pseudo-terminal, the
// page) it writes and reads exactly what it always has.
//
// The third platform part, a file per platform, chosen in CMakeLists.txt:
//  - POSIX: a terminal window gives no sign of its own that a test's
//    pseudo-terminal would not give too, so the menu entry says it, with the
//    environment variable MULTIPLICATION_DRILL_WINDOW=closes; both standard
//    streams must also be terminals. The title is set with the terminal's
//    own control sequence, written through the dialogue.
//  - Windows: the program is the only process of its console, and both
//    standard streams are that console: no shell started it, and nothing is
//    redirected. The title is the console's.
//  - WebAssembly: the page is its own window, and nothing here applies.
#pragma once

#include "console/ConsoleDialogue.h"

namespace console {

// The game's name, as the window shows it.
inline constexpr const char* WINDOW_TITLE = "Tables de multiplication";

// Whether the program is in such a window. Asked once, before anything is
// written or read.
bool windowClosesWithProgram();

// Shows WINDOW_TITLE as the window's title. For such a window only.
void nameWindow(ConsoleDialogue& dialogue);

}  // namespace console
