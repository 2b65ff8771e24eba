#include "console/ProgramWindow.h"

#include <unistd.h>

#include "console/Environment.h"

namespace console {

bool windowClosesWithProgram() {
    const char* sign = environmentValue("MULTIPLICATION_DRILL_WINDOW=");
    const char* rest = sign == nullptr ? nullptr : afterPrefix(sign, "closes");
    return rest != nullptr && *rest == '\0' && ::isatty(0) == 1 && ::isatty(1) == 1;
}

// OSC 0: the window's title and its icon's name, which taskbars show. Every
// terminal a desktop opens (xterm, VTE's, Konsole) takes it.
void nameWindow(ConsoleDialogue& dialogue) {
    dialogue.writeText("\x1b]0;");
    dialogue.writeText(WINDOW_TITLE);
    dialogue.writeText("\x07");
}

}  // namespace console
