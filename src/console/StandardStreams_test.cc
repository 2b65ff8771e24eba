/*
 * Runs the standard input and output objects over real pipes and descriptors, so that interrupted,
 * not-ready, ended and failed calls come from the system itself. Where a call must wait, the main
 * thread makes it while a helper thread pauses, sends a signal or moves bytes, and is joined
 * before results are checked. The 100 ms pauses give the main thread time to block; nothing else
 * orders the two. The waiting output tests fill the pipe first, since a write waits only when
 * there is no room.
 */
#include "console/StandardStreams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace console {
namespace {

// Atomic because a signal handler changes it in the middle of whatever its thread is doing.
std::atomic<int> interruptions{0};
void countInterruption(int) { ++interruptions; }

// Installs a SIGUSR1 handler without SA_RESTART, so a blocked read or write
// it lands on fails with EINTR instead of going on by itself.
class InterruptingSignal {
public:
    InterruptingSignal() {
        // The empty braces zero sa_flags, which is what leaves SA_RESTART off.
        struct sigaction action {};
        action.sa_handler = countInterruption;
        sigaction(SIGUSR1, &action, &previous_);
        interruptions = 0;
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

struct Pipe {
    Pipe() { EXPECT_EQ(0, ::pipe(end)); }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int which) {
        if (end[which] >= 0) {
            ::close(end[which]);
            // The -1 makes a later close of this end do nothing, so the destructor cannot close a
            // number that by then belongs to another descriptor.
            end[which] = -1;
        }
    }
    void setNonBlocking(int which) {
        ::fcntl(end[which], F_SETFL, ::fcntl(end[which], F_GETFL) | O_NONBLOCK);
    }

    // Fills the pipe until a write would block; returns how much went in.
    std::size_t fill() {
        // Saved and put back after the loop, so a blocking pipe blocks again for the write under
        // test; left non-blocking, that write would meet EAGAIN and not EINTR.
        const int flags = ::fcntl(end[1], F_GETFL);
        ::fcntl(end[1], F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'f');
        std::size_t filled = 0;
        ssize_t put;
        while ((put = ::write(end[1], block.data(), block.size())) > 0) {
            filled += static_cast<std::size_t>(put);
        }
        ::fcntl(end[1], F_SETFL, flags);
        return filled;
    }

    // Stops once `size` bytes have come and not at end of file, because the write end is still
    // open: asking for more than gets written would wait forever.
    std::string drain(std::size_t size) {
        std::string text;
        char block[4096];
        while (text.size() < size) {
            const ssize_t got = ::read(end[0], block, sizeof block);
            if (got <= 0) {
                break;
            }
            text.append(block, static_cast<std::size_t>(got));
        }
        return text;
    }

    int end[2] = {-1, -1};
};

// Hands `message` to a StandardOutput on `descriptor` until all of it is
// taken; false if a delivery fails.
bool deliverAll(int descriptor, const std::string& message) {
    StandardOutput output(descriptor);
    for (std::size_t delivered = 0; delivered < message.size();) {
        const std::size_t taken = output.deliver(message.data() + delivered, message.size() - delivered);
        if (taken == 0) {
            return false;
        }
        delivered += taken;
    }
    return true;
}

void pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

TEST(StandardOutput, AWriteInterruptedWhileBlockedIsRetried) {
    InterruptingSignal signal;
    Pipe pipe;
    const std::size_t filled = pipe.fill();
    const std::string message(1000, 'm');
    // Taken here because inside the lambda pthread_self would name the reader.
    const pthread_t writer = pthread_self();
    std::string arrived;
    std::thread reader([&] {
        pause(100);
        pthread_kill(writer, SIGUSR1);  // lands on the blocked write
        pause(100);
        arrived = pipe.drain(filled + message.size());
    });
    const bool allTaken = deliverAll(pipe.end[1], message);
    reader.join();
    EXPECT_TRUE(allTaken);
    // Shows that the signal did arrive; without it the write would succeed merely by waiting for
    // room.
    EXPECT_EQ(1, interruptions.load());
    EXPECT_EQ(std::string(filled, 'f') + message, arrived);
}

TEST(StandardOutput, ANonBlockingDescriptorIsWaitedFor) {
    Pipe pipe;
    const std::size_t filled = pipe.fill();
    pipe.setNonBlocking(1);
    // More than one 4096-byte block, so the pipe may take it in parts, with deliverAll offering
    // the rest each time.
    const std::string message(5000, 'n');
    std::string arrived;
    std::thread reader([&] {
        pause(100);
        arrived = pipe.drain(filled + message.size());
    });
    const bool allTaken = deliverAll(pipe.end[1], message);
    reader.join();
    EXPECT_TRUE(allTaken);
    EXPECT_EQ(std::string(filled, 'f') + message, arrived);
}

TEST(StandardOutput, ErrorsAreFailures) {
    EXPECT_EQ(0u, StandardOutput(-1).deliver("x", 1));  // not open
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(0u, StandardOutput(full).deliver("x", 1));
    ::close(full);

    // A pipe nobody reads, with SIGPIPE ignored as some parents do.
    struct sigaction ignore {};
    struct sigaction previous {};
    // Under the default action the write would kill the test process; ignored, it fails with
    // EPIPE, which deliver turns into 0.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    Pipe pipe;
    pipe.closeEnd(0);
    EXPECT_EQ(0u, StandardOutput(pipe.end[1]).deliver("x", 1));
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST(StandardInput, AReadInterruptedWhileWaitingIsRetried) {
    InterruptingSignal signal;
    Pipe pipe;
    const pthread_t waiter = pthread_self();
    std::thread typist([&] {
        pause(100);
        pthread_kill(waiter, SIGUSR1);
        pause(100);
        ASSERT_EQ(3, ::write(pipe.end[1], "42\n", 3));
    });
    char buffer[512];
    const std::size_t got = StandardInput(pipe.end[0]).fetch(buffer, sizeof buffer);
    typist.join();
    EXPECT_EQ(1, interruptions.load());
    EXPECT_EQ("42\n", std::string(buffer, got));
}

TEST(StandardInput, ANonBlockingDescriptorIsWaitedFor) {
    Pipe pipe;
    pipe.setNonBlocking(0);
    std::thread typist([&] {
        pause(100);
        ASSERT_EQ(3, ::write(pipe.end[1], "7 8", 3));
    });
    char buffer[512];
    const std::size_t got = StandardInput(pipe.end[0]).fetch(buffer, sizeof buffer);
    typist.join();
    EXPECT_EQ("7 8", std::string(buffer, got));
}

TEST(StandardInput, EndOfFileAndErrorsAreTheEnd) {
    char buffer[512];
    EXPECT_EQ(0u, StandardInput(-1).fetch(buffer, sizeof buffer));
    // A directory can be opened for reading, but read on it fails with EISDIR, which no retry or
    // wait covers.
    const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    EXPECT_EQ(0u, StandardInput(directory).fetch(buffer, sizeof buffer));
    ::close(directory);
    Pipe pipe;
    // With no writer left, an empty pipe reads as end of file; otherwise fetch would wait forever.
    pipe.closeEnd(1);
    EXPECT_EQ(0u, StandardInput(pipe.end[0]).fetch(buffer, sizeof buffer));
}

}  // namespace
}  // namespace console
