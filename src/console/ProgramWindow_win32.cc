#include "console/ProgramWindow.h"

#include <windows.h>

namespace console {
namespace {

bool isConsole(DWORD standardHandle) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(standardHandle), &mode) != 0;
}

}  // namespace

// A console that Windows made for this program alone: from a shell (cmd,
// PowerShell, Windows Terminal's shell) the shell is attached to it too.
bool windowClosesWithProgram() {
    DWORD processes[2];
    return ::GetConsoleProcessList(processes, 2) == 1 && isConsole(STD_INPUT_HANDLE) &&
           isConsole(STD_OUTPUT_HANDLE);
}

// The console is there, with the keyboard, before the program starts.
void prepareWindow(KeysTypedAhead&) { ::SetConsoleTitleA(WINDOW_TITLE); }

}  // namespace console
