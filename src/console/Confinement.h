// Defence in depth for a program that reads whatever anyone types or pipes
// in: the drill needs nothing from the system but reading descriptor 0,
// writing descriptor 1, waiting in poll when one of them is not ready,
// reading the calendar clock, and ending. Where the platform can, the process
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

// Whether an LD_PRELOAD value (possibly null) is the one valgrind gives the
// programs it runs: the filter would refuse valgrind's own calls.
bool isValgrindPreload(const char* preload);

}  // namespace console
