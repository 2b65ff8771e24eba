/*
 * Forks and execs a binary, drains its output pipes with poll while an optional thread feeds its
 * input, then reaps it and fills a Result. run() opens the descriptors before the fork and closes
 * its copies of the child's ends after it, because a pipe reports its end only once the last
 * writer is gone. runWithKnownSeed() repeats run() until the second it guessed is the one the run
 * started in.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace program_run {
namespace {

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeProgram(const Launch& setup, int input, int output, int error) {
    // dup2 leaves its copy without close-on-exec, so descriptors 0 to 2 survive execv while the
    // pipe ends made with O_CLOEXEC vanish.
    if (setup.input == Launch::Input::Closed) {
        ::close(0);
    } else {
        ::dup2(input, 0);
    }
    switch (setup.output) {
        case Launch::Output::Closed:
            ::close(1);
            break;
        default:
            ::dup2(output, 1);
    }
    ::dup2(error, 2);
    ::signal(SIGPIPE, setup.ignoreBrokenPipe ? SIG_IGN : SIG_DFL);
    char binary[] = DRILL_BINARY;
    char* argv[] = {binary, nullptr};
    ::execv(binary, argv);
    ::_exit(127);
}

// The caller closes the descriptor returned and unlinks temporaryPath if it was set. Closed and
// Stream give -1; run() makes the Stream pipe itself.
int openInput(const Launch& setup, std::string& temporaryPath) {
    switch (setup.input) {
        case Launch::Input::Text: {
            char path[] = "/tmp/drill-input-XXXXXX";
            // The child shares this file's offset, so without the rewind after the write it would
            // meet end of file at once.
            const int file = ::mkstemp(path);
            EXPECT_GE(file, 0);
            EXPECT_EQ(static_cast<ssize_t>(setup.text.size()),
                      ::write(file, setup.text.data(), setup.text.size()));
            ::lseek(file, 0, SEEK_SET);
            temporaryPath = path;
            return file;
        }
        case Launch::Input::File:
            // A duplicate, so that run() can close it and leave the caller's descriptor open.
            return ::dup(setup.file);
        case Launch::Input::Path:
            return ::open(setup.inputPath.c_str(), O_RDONLY);
        default:
            return -1;
    }
}

}  // namespace

Result run(const Launch& setup) {
    std::string temporaryPath;
    int input = openInput(setup, temporaryPath);
    int streamPipe[2] = {-1, -1};
    if (setup.input == Launch::Input::Stream) {
        // Without O_CLOEXEC the program would hold a write end of its own input pipe and never see
        // it end.
        EXPECT_EQ(0, ::pipe2(streamPipe, O_CLOEXEC));
        input = streamPipe[0];
    }
    int outPipe[2] = {-1, -1}, errPipe[2];
    EXPECT_EQ(0, ::pipe2(errPipe, O_CLOEXEC));
    int output = -1;
    if (setup.output == Launch::Output::Path) {
        output = ::open(setup.outputPath.c_str(), O_WRONLY | O_CLOEXEC);
    } else if (setup.output != Launch::Output::Closed) {
        EXPECT_EQ(0, ::pipe2(outPipe, O_CLOEXEC));
        output = outPipe[1];
        if (setup.output == Launch::Output::PipeWithoutReader) {
            ::close(outPipe[0]);
            // poll ignores negative descriptors, and the loop below takes them as finished.
            outPipe[0] = -1;
        }
    }

    Result result;
    const std::time_t before = std::time(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        becomeProgram(setup, input, output, errPipe[1]);
    }
    for (int descriptor : {input, output, errPipe[1]}) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    // Feeding on a separate thread lets this one keep draining output; otherwise both processes
    // could block on full pipes.
    std::thread feeder;
    if (setup.input == Launch::Input::Stream) {
        feeder = std::thread([&setup, writeEnd = streamPipe[1]] {
            // Once the program has gone, writes fail with EPIPE here
            // instead of raising SIGPIPE in the test process.
            sigset_t brokenPipe;
            sigemptyset(&brokenPipe);
            sigaddset(&brokenPipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
            setup.stream(writeEnd);
            ::close(writeEnd);
        });
    }

    // Collect standard output and error until both close or time runs out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(setup.timeoutSeconds);
    pollfd watched[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        if (::poll(watched, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: a bare hang-up must reach read, whose 0 closes
            // the descriptor.
            if (watched[i].fd >= 0 && watched[i].revents != 0) {
                char block[65536];
                const ssize_t got = ::read(watched[i].fd, block, sizeof block);
                if (got > 0) {
                    texts[i]->append(block, static_cast<std::size_t>(got));
                } else {
                    ::close(watched[i].fd);
                    watched[i].fd = -1;
                }
            }
        }
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // Joined only after the child is reaped: a feeder stuck on a full pipe is released once no
    // reader remains.
    if (feeder.joinable()) {
        feeder.join();
    }
    for (const pollfd& w : watched) {
        if (w.fd >= 0) {
            ::close(w.fd);
        }
    }
    const std::time_t after = std::time(nullptr);
    if (!temporaryPath.empty()) {
        ::unlink(temporaryPath.c_str());
    }

    // Exit code 3 gives exitStatus 3 and signal 0; a SIGKILL at the deadline gives -1 and 9. A
    // failed execv shows as 127.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.peakKiB = usage.ru_maxrss;
    result.seedKnown = before == after;
    result.seed = static_cast<std::uint32_t>(before);
    return result;
}

// prepare is called anew for each attempt, up to five. If it got 500 but the run started at 501,
// the result is dropped even when seedKnown is true.
Result runWithKnownSeed(const std::function<Launch(std::uint32_t seed)>& prepare) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto seed = static_cast<std::uint32_t>(std::time(nullptr));
        Result result = run(prepare(seed));
        if (result.seedKnown && result.seed == seed) {
            return result;
        }
    }
    ADD_FAILURE() << "the clock second changed during every attempt";
    return {};
}

Result runWithKnownSeed(const std::function<std::string(std::uint32_t seed)>& script) {
    return runWithKnownSeed(std::function<Launch(std::uint32_t)>([&script](std::uint32_t seed) {
        Launch setup;
        setup.text = script(seed);
        return setup;
    }));
}

}  // namespace program_run
