// Confinement on Linux: no-new-privileges, then a seccomp-BPF filter, a
// short static table of the calls the drill makes from its first question
// to its end. Each rule says why its call is needed.
#include "console/Confinement.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "console/Confinement_linux.h"
#include "console/Environment.h"

namespace console {
namespace {

#if defined(__x86_64__) && !defined(__ILP32__)
#define DRILL_FILTER_ARCHITECTURE AUDIT_ARCH_X86_64
#elif defined(__aarch64__) && defined(__AARCH64EL__)
#define DRILL_FILTER_ARCHITECTURE AUDIT_ARCH_AARCH64
#elif defined(__arm__) && defined(__ARMEL__) && defined(__ARM_EABI__)
// 32-bit ARM (armhf, Raspberry Pi OS 32-bit): the EABI's call numbers; its
// C library reads the clock and waits through the 64-bit time calls.
#define DRILL_FILTER_ARCHITECTURE AUDIT_ARCH_ARM
#endif

#ifdef DRILL_FILTER_ARCHITECTURE

// What a call outside the table gets: the error EPERM, as if the kernel had
// refused it. The drill's own code never makes such a call; a library
// loaded into the process may, on its way out (a preloaded library's
// clean-up at exit, say), and that must not turn a finished game into a
// crash. The refused call does nothing, so what it was meant to do stays
// undone: such a library's clean-up leaves its files behind.
constexpr std::uint32_t REFUSE = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
constexpr std::uint32_t ALLOW = SECCOMP_RET_ALLOW;

constexpr std::uint32_t ARCHITECTURE_FIELD = offsetof(seccomp_data, arch);
constexpr std::uint32_t NUMBER_FIELD = offsetof(seccomp_data, nr);
// A descriptor is a 32-bit int; the kernel reads only the low half of the
// 64-bit argument, so that is the half the filter checks.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr std::uint32_t FIRST_ARGUMENT_FIELD = offsetof(seccomp_data, args[0]);
#else
constexpr std::uint32_t FIRST_ARGUMENT_FIELD = offsetof(seccomp_data, args[0]) + 4;
#endif

constexpr sock_filter load(std::uint32_t field) { return {BPF_LD | BPF_W | BPF_ABS, 0, 0, field}; }
constexpr sock_filter give(std::uint32_t action) { return {BPF_RET | BPF_K, 0, 0, action}; }
// Goes on when the loaded word equals `value`; otherwise skips `count`.
constexpr sock_filter unlessEqualSkip(std::uint32_t value, std::uint8_t count) {
    return {BPF_JMP | BPF_JEQ | BPF_K, 0, count, value};
}
// Skips `count` when the loaded word equals `value`; otherwise goes on.
constexpr sock_filter ifEqualSkip(std::uint32_t value, std::uint8_t count) {
    return {BPF_JMP | BPF_JEQ | BPF_K, count, 0, value};
}

// DRILL_ALLOW_CALL(NUMBER): one rule, two instructions: the call NUMBER is allowed
// whatever its arguments.
#define DRILL_ALLOW_CALL(number) unlessEqualSkip(number, 1), give(ALLOW)

// The rules match numbers exactly, so a call with the x32 flag set on
// x86_64 matches none of them and is refused. Calls that an architecture
// lacks are left out of its table.
sock_filter filter[] = {
    // Another architecture's calling convention gives the numbers other
    // meanings: such a call is no call of ours, and kills the process.
    load(ARCHITECTURE_FIELD),
    ifEqualSkip(DRILL_FILTER_ARCHITECTURE, 1),
    give(SECCOMP_RET_KILL_PROCESS),

    load(NUMBER_FIELD),
    // read: the answers, from descriptor 0 only.
    unlessEqualSkip(SYS_read, 4),
    load(FIRST_ARGUMENT_FIELD),
    unlessEqualSkip(0, 1),
    give(ALLOW),
    give(REFUSE),
    // write: the dialogue, to descriptor 1 only.
    unlessEqualSkip(SYS_write, 4),
    load(FIRST_ARGUMENT_FIELD),
    unlessEqualSkip(1, 1),
    give(ALLOW),
    give(REFUSE),
    // ppoll and poll: wait for a descriptor left non-blocking to be ready.
    // They only wait, whatever they are given. A C library may make poll
    // through either, so both are allowed.
    DRILL_ALLOW_CALL(SYS_ppoll),
#ifdef SYS_poll
    DRILL_ALLOW_CALL(SYS_poll),
#endif
#ifdef SYS_ppoll_time64
    DRILL_ALLOW_CALL(SYS_ppoll_time64),
#endif
    // The calendar clock, read once to seed the questions. Where the vDSO
    // answers, these never reach the kernel; they only read the time.
    DRILL_ALLOW_CALL(SYS_clock_gettime),
#ifdef SYS_clock_gettime64
    DRILL_ALLOW_CALL(SYS_clock_gettime64),
#endif
#ifdef SYS_time
    DRILL_ALLOW_CALL(SYS_time),
#endif
    DRILL_ALLOW_CALL(SYS_gettimeofday),
    // exit and exit_group: the end of the program.
    DRILL_ALLOW_CALL(SYS_exit),
    DRILL_ALLOW_CALL(SYS_exit_group),
    // rt_sigreturn and restart_syscall: the kernel's own way back from a
    // signal, and of resuming a wait that a stop (Ctrl-Z) interrupted.
    DRILL_ALLOW_CALL(SYS_rt_sigreturn),
    DRILL_ALLOW_CALL(SYS_restart_syscall),
    // Anything else.
    give(REFUSE),
};

#undef DRILL_ALLOW_CALL

#endif

// A plain loop too, as Environment.h's.
bool contains(const char* text, const char* part) {
    for (; *text != '\0'; ++text) {
        if (afterPrefix(text, part) != nullptr) {
            return true;
        }
    }
    return false;
}

#ifdef DRILL_SANITIZERS
constexpr bool SANITIZER_BUILD = true;
#else
constexpr bool SANITIZER_BUILD = false;
#endif

}  // namespace

// Valgrind preloads its core library into every program it runs, and says
// so in the program's LD_PRELOAD; asking there needs none of valgrind's
// headers at build time, so every build, a package's too, knows. Whoever
// can set LD_PRELOAD can load any code into the process anyway, so this
// opens nothing that was closed.
bool isValgrindPreload(const char* preload) {
    return preload != nullptr && contains(preload, "/vgpreload_core-");
}

StreamFilter streamFilter() {
#ifdef DRILL_FILTER_ARCHITECTURE
    return {filter, sizeof filter / sizeof filter[0], DRILL_FILTER_ARCHITECTURE};
#else
    return {nullptr, 0, 0};
#endif
}

bool installStreamFilter() {
#ifdef DRILL_FILTER_ARCHITECTURE
    sock_fprog program{sizeof filter / sizeof filter[0], filter};
    // Without no-new-privileges an unprivileged process may not install a
    // filter; with it, nothing it could execute would gain privileges.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1UL, 0UL, 0UL, 0UL) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0UL, 0UL) == 0;
#else
    return false;
#endif
}

bool confineToStandardStreams() {
    // Valgrind runs the program on its own system calls, which the filter
    // would refuse; the sanitizers' runtimes report on descriptor 2 and
    // stop the world with threads at exit.
    if (SANITIZER_BUILD || isValgrindPreload(environmentValue("LD_PRELOAD="))) {
        return false;
    }
    return installStreamFilter();
}

}  // namespace console
