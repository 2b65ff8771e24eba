// Confinement on Linux: no-new-privileges, then a seccomp-BPF filter, a
// short static table of the calls the drill makes once the clock has been
// read. Each rule says why its call is needed.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "console/Confinement.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

namespace console {
namespace {

#if defined(__x86_64__) && !defined(__ILP32__)
#define DRILL_FILTER_ARCHITECTURE AUDIT_ARCH_X86_64
#elif defined(__aarch64__) && defined(__AARCH64EL__)
#define DRILL_FILTER_ARCHITECTURE AUDIT_ARCH_AARCH64
#endif

#ifdef DRILL_FILTER_ARCHITECTURE

// What a call outside the table gets: the error EPERM, as if the kernel had
// refused it. The drill's own code never makes such a call; a library
// loaded into the process may, on its way out (libfaketime's clean-up at
// exit does), and that must not turn a finished game into a crash. Nothing
// refused can have an effect either way.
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

// The rules match numbers exactly, so a call with the x32 flag set on
// x86_64 matches none of them and is refused.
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
#ifdef SYS_poll
    // poll: waits for a descriptor left non-blocking to be ready. It only
    // waits, whatever it is given.
    unlessEqualSkip(SYS_poll, 1),
    give(ALLOW),
#else
    // ppoll: the same wait, where the C library's poll makes this call.
    unlessEqualSkip(SYS_ppoll, 1),
    give(ALLOW),
#endif
    // exit and exit_group: the end of the program.
    unlessEqualSkip(SYS_exit, 1),
    give(ALLOW),
    unlessEqualSkip(SYS_exit_group, 1),
    give(ALLOW),
    // rt_sigreturn and restart_syscall: the kernel's own way back from a
    // signal, and of resuming a wait that a stop (Ctrl-Z) interrupted.
    unlessEqualSkip(SYS_rt_sigreturn, 1),
    give(ALLOW),
    unlessEqualSkip(SYS_restart_syscall, 1),
    give(ALLOW),
    // Anything else.
    give(REFUSE),
};

#endif

#ifdef DRILL_SANITIZERS
constexpr bool SANITIZER_BUILD = true;
#else
constexpr bool SANITIZER_BUILD = false;
#endif

bool underValgrind() {
#ifdef RUNNING_ON_VALGRIND
    return RUNNING_ON_VALGRIND != 0;
#else
    return false;
#endif
}

}  // namespace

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
    if (SANITIZER_BUILD || underValgrind()) {
        return false;
    }
    return installStreamFilter();
}

}  // namespace console
