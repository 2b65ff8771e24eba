// WebAssembly: the page is the program's window, and it stays.
#include "console/ProgramWindow.h"

namespace console {

bool windowClosesWithProgram() { return false; }

void prepareWindow(KeysTypedAhead&) {}

}  // namespace console
