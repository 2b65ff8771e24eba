// The confinement's seccomp filter, run through a small BPF interpreter for
// the architecture this is compiled for: every call the drill makes must be
// allowed (read only on descriptor 0, write only on 1), the calls it never
// makes refused with EPERM, and another architecture's calls killed. The
// call numbers are those of this architecture's headers, so a build for
// 32-bit ARM, run under qemu-user where no filter can be installed, checks
// that architecture's table as a native build checks x86_64's.
//
// Prints a line per check and "N passed, M failed"; exits 1 on a failure.
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console/Confinement_linux.h"

namespace {

// What the filter answers for one call: the classic BPF subset it uses
// (load a word of seccomp_data, jump if equal, return).
std::uint32_t run(const console::StreamFilter& filter, const seccomp_data& call) {
    std::uint32_t accumulator = 0;
    for (std::size_t at = 0; at < filter.size; ++at) {
        const sock_filter& rule = filter.rules[at];
        switch (rule.code) {
            case BPF_LD | BPF_W | BPF_ABS:
                if (rule.k + 4 > sizeof call) return 0xFFFFFFFF;
                std::memcpy(&accumulator, reinterpret_cast<const char*>(&call) + rule.k, 4);
                break;
            case BPF_JMP | BPF_JEQ | BPF_K:
                at += accumulator == rule.k ? rule.jt : rule.jf;
                break;
            case BPF_RET | BPF_K:
                return rule.k;
            default:
                return 0xFFFFFFFF;  // an instruction this interpreter does not know
        }
    }
    return 0xFFFFFFFF;  // ran off the end: the kernel would refuse to load it
}

int passed = 0;
int failed = 0;

void expect(const char* name, long number, std::uint64_t firstArgument, std::uint32_t architecture,
            std::uint32_t expected) {
    const console::StreamFilter filter = console::streamFilter();
    seccomp_data call{};
    call.nr = static_cast<int>(number);
    call.arch = architecture;
    call.args[0] = firstArgument;
    const std::uint32_t got = run(filter, call);
    const bool ok = got == expected;
    std::printf("%s: %s (%ld, first argument %llu): 0x%08x\n", ok ? "ok" : "FAILED", name, number,
                static_cast<unsigned long long>(firstArgument), got);
    ++(ok ? passed : failed);
}

constexpr std::uint32_t ALLOW = SECCOMP_RET_ALLOW;
constexpr std::uint32_t REFUSE = SECCOMP_RET_ERRNO | EPERM;

}  // namespace

int main() {
    const console::StreamFilter filter = console::streamFilter();
#if defined(__x86_64__)
    const std::uint32_t expectedArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    const std::uint32_t expectedArchitecture = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
    const std::uint32_t expectedArchitecture = AUDIT_ARCH_ARM;
#else
    const std::uint32_t expectedArchitecture = 0;
#endif
    std::printf("%s: the filter knows this architecture (0x%08x)\n",
                filter.size > 0 && filter.architecture == expectedArchitecture ? "ok" : "FAILED",
                filter.architecture);
    ++(filter.size > 0 && filter.architecture == expectedArchitecture ? passed : failed);
    const std::uint32_t arch = filter.architecture;

    // The drill's own calls.
    expect("read, descriptor 0", SYS_read, 0, arch, ALLOW);
    expect("write, descriptor 1", SYS_write, 1, arch, ALLOW);
    expect("read, descriptor 0 in the low half only", SYS_read, 0x100000000ULL, arch, ALLOW);
    expect("ppoll", SYS_ppoll, 0, arch, ALLOW);
#ifdef SYS_poll
    expect("poll", SYS_poll, 0, arch, ALLOW);
#endif
#ifdef SYS_ppoll_time64
    expect("ppoll_time64", SYS_ppoll_time64, 0, arch, ALLOW);
#endif
    expect("clock_gettime", SYS_clock_gettime, 0, arch, ALLOW);
#ifdef SYS_clock_gettime64
    expect("clock_gettime64", SYS_clock_gettime64, 0, arch, ALLOW);
#endif
#ifdef SYS_time
    expect("time", SYS_time, 0, arch, ALLOW);
#endif
    expect("gettimeofday", SYS_gettimeofday, 0, arch, ALLOW);
    expect("exit", SYS_exit, 0, arch, ALLOW);
    expect("exit_group", SYS_exit_group, 0, arch, ALLOW);
    expect("rt_sigreturn", SYS_rt_sigreturn, 0, arch, ALLOW);
    expect("restart_syscall", SYS_restart_syscall, 0, arch, ALLOW);

    // What it never does.
    expect("read, descriptor 4", SYS_read, 4, arch, REFUSE);
    expect("write, descriptor 2", SYS_write, 2, arch, REFUSE);
    expect("openat", SYS_openat, 0, arch, REFUSE);
    expect("execve", SYS_execve, 0, arch, REFUSE);
    expect("socket", SYS_socket, 0, arch, REFUSE);
    expect("getpid", SYS_getpid, 0, arch, REFUSE);
    expect("mprotect", SYS_mprotect, 0, arch, REFUSE);
    expect("prctl", SYS_prctl, 0, arch, REFUSE);

    // Another architecture's convention.
    expect("read under another architecture", SYS_read, 0, arch ^ 0x1, SECCOMP_RET_KILL_PROCESS);

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
