#include "console/StandardStreams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace console {
namespace {

// One call moves at most this much; the dialogue never asks for more.
unsigned int callSize(std::size_t size) {
    constexpr std::size_t LARGEST = 1u << 30;
    return static_cast<unsigned int>(size < LARGEST ? size : LARGEST);
}

}  // namespace

// Text mode is the C runtime's default for the standard descriptors; it is
// set here all the same, since the line endings and the end-of-input key
// depend on it.
StandardInput::StandardInput(int descriptor) : descriptor_(descriptor) { ::_setmode(descriptor_, _O_TEXT); }

StandardOutput::StandardOutput(int descriptor) : descriptor_(descriptor) { ::_setmode(descriptor_, _O_TEXT); }

// After the end, the bytes come as the console gives them, CR LF and all:
// what is read then is only looked at for its line break.
std::size_t StandardInput::fetch(char* buffer, std::size_t capacity) {
    if (endGiven_) {
        const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor_));
        DWORD got = 0;
        const BOOL read = ::ReadFile(handle, buffer, static_cast<DWORD>(callSize(capacity)), &got, nullptr);
        return read != 0 ? got : 0;
    }
    const int got = ::_read(descriptor_, buffer, callSize(capacity));
    endGiven_ = got <= 0;
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::size_t StandardOutput::deliver(const char* bytes, std::size_t size) {
    const int put = ::_write(descriptor_, bytes, callSize(size));
    return put > 0 ? static_cast<std::size_t>(put) : 0;
}

}  // namespace console
