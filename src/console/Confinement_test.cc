// The confinement in a forked child: after it, writing descriptor 1,
// reading descriptor 0, waiting and reading the clock still work, and
// everything else the drill never does is refused with EPERM, without
// killing the process.
#include "console/Confinement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

namespace console {
namespace {

// What the child reports on descriptor 1, a pipe to the test.
std::string runConfinedChild() {
    int toTest[2];
    int fromTest[2];
    if (::pipe(toTest) != 0 || ::pipe(fromTest) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fromTest[0], 0);
        ::dup2(toTest[1], 1);
        if (!installStreamFilter()) {
            ::_exit(3);
        }
        // From here on only the calls the filter allows, and formatting in
        // memory.
        char report[512];
        int used = 0;
        auto note = [&](const char* name, long result) {
            used +=
                std::snprintf(report + used, sizeof report - static_cast<std::size_t>(used), "%s %s\n", name,
                              result >= 0      ? "allowed"
                              : errno == EPERM ? "EPERM"
                                               : "other error");
        };
        char byte = 0;
        note("read 0", ::read(0, &byte, 1));
        note("write 1", ::write(1, "", 0));
        note("read 4", ::read(4, &byte, 1));
        note("write 2", ::write(2, "x", 1));
        note("openat", ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY));
        note("socket", ::socket(AF_INET, SOCK_STREAM, 0));
        note("execve", ::syscall(SYS_execve, "/bin/true", nullptr, nullptr));
        note("getpid", ::syscall(SYS_getpid));
        // The clock, and the waits, straight to the kernel: the C library
        // would answer the clock through the vDSO, and poll through either.
        timespec reading{};
        note("clock_gettime", ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &reading));
        timeval since{};
        note("gettimeofday", ::syscall(SYS_gettimeofday, &since, nullptr));
        pollfd output{1, POLLOUT, 0};
        const timespec noWait{};
        note("ppoll", ::syscall(SYS_ppoll, &output, 1, &noWait, nullptr, 8));
#ifdef SYS_poll
        note("poll", ::syscall(SYS_poll, &output, 1, 0));
#else
        note("poll", 0);  // this architecture has ppoll only
#endif
        (void)!::write(1, report, static_cast<std::size_t>(used));
        // Straight to the kernel: the sanitizers' _exit would first look
        // for leaks, with threads the filter refuses.
        ::syscall(SYS_exit_group, 0);
    }
    ::close(toTest[1]);
    ::close(fromTest[0]);
    (void)!::write(fromTest[1], "x", 1);
    ::close(fromTest[1]);
    std::string report;
    char block[512];
    ssize_t got;
    while ((got = ::read(toTest[0], block, sizeof block)) > 0) {
        report.append(block, static_cast<std::size_t>(got));
    }
    ::close(toTest[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "3: the kernel refused the filter";
    return report;
}

TEST(Confinement, OnlyTheTwoStreamsRemain) {
    EXPECT_EQ(
        "read 0 allowed\n"
        "write 1 allowed\n"
        "read 4 EPERM\n"
        "write 2 EPERM\n"
        "openat EPERM\n"
        "socket EPERM\n"
        "execve EPERM\n"
        "getpid EPERM\n"
        "clock_gettime allowed\n"
        "gettimeofday allowed\n"
        "ppoll allowed\n"
        "poll allowed\n",
        runConfinedChild());
}

// Valgrind would see its own calls refused by the filter; the program finds
// it in LD_PRELOAD, whatever was installed when it was built.
TEST(Confinement, ValgrindIsFoundInThePreloadList) {
    const struct {
        const char* preload;
        bool valgrind;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {"/usr/libexec/valgrind/vgpreload_core-amd64-linux.so:"
         "/usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so",
         true},
        {"/usr/lib/x86_64-linux-gnu/valgrind/vgpreload_core-amd64-linux.so", true},
        {"/opt/x/libfrozen-clock.so:/usr/libexec/valgrind/vgpreload_core-arm64-linux.so", true},
        {"/opt/x/libfrozen-clock.so", false},
        {"/usr/libexec/valgrind/vgpreload_memcheck-amd64-linux.so", false},
        {"vgpreload_core", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.valgrind, isValgrindPreload(c.preload)) << (c.preload ? c.preload : "(null)");
    }
}

}  // namespace
}  // namespace console
