// Defence in depth for a program that reads whatever anyone types or pipes
// in: once the clock has been read, the drill needs nothing from the system
// but reading descriptor 0, writing descriptor 1, waiting in poll when one
// of them is not ready, and ending. Where the platform can, the process
// gives up everything else, so that even a fault in the reader could not
// open a file, start a program or reach the network.
#pragma once

namespace console {

// Confines the running process for good to the calls above, and says
// whether it did. It does not where the platform has no such mechanism
// (Windows, the browser), where the kernel refuses, under valgrind, or in a
// sanitizer build, whose runtimes need more of the system; the program then
// plays on unconfined, since playing matters more than the sandbox.
bool confineToStandardStreams();

// The confinement itself, without the checks for valgrind and the
// sanitizers: for the tests, which show what it allows and refuses in a
// child process. Same result as above.
bool installStreamFilter();

}  // namespace console
