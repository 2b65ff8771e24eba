// Platforms without a confinement the drill can use (Windows, WebAssembly):
// the program plays unconfined.
#include "console/Confinement.h"

namespace console {

bool installStreamFilter() { return false; }

bool confineToStandardStreams() { return false; }

bool isValgrindPreload(const char*) { return false; }

}  // namespace console
