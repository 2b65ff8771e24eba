#include "console/StandardStreams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace console {
namespace {

// A descriptor left in non-blocking mode by whoever started us answers
// EAGAIN instead of waiting; wait for it here so nothing is lost or skipped.
// Kept out of line: its pollfd lives on the stack, and inlined it would
// bring the stack protector's check into every read and write.
[[gnu::noinline, gnu::cold]] bool waitUntilReady(int descriptor, short events) {
    pollfd watched{descriptor, events, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, -1);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// EWOULDBLOCK is EAGAIN on this platform.
bool isNotReady(int error) { return error == EAGAIN; }

}  // namespace

StandardInput::StandardInput(int descriptor) : descriptor_(descriptor) {}

StandardOutput::StandardOutput(int descriptor) : descriptor_(descriptor) {}

std::size_t StandardInput::fetch(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer, capacity);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno == EINTR) {
            continue;
        }
        if (!isNotReady(errno) || !waitUntilReady(descriptor_, POLLIN)) {
            return 0;
        }
    }
}

std::size_t StandardOutput::deliver(const char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t put = ::write(descriptor_, bytes, size);
        if (put > 0) {
            return static_cast<std::size_t>(put);
        }
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put == 0 || !isNotReady(errno) || !waitUntilReady(descriptor_, POLLOUT)) {
            return 0;
        }
    }
}

}  // namespace console
