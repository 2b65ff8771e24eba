// The two narrow doors through which the console dialogue meets the outside
// world. The program plugs in the process's standard input and output; tests
// plug in in-memory fakes that hand out chosen blocks, end early, take writes
// partially or refuse them.
#pragma once

#include <cstddef>

namespace console {

// Where input bytes come from.
class ByteSource {
public:
    // Waits for the next block and copies at most `capacity` bytes of it into
    // `buffer`. Returns the number of bytes copied; 0 means the input has
    // ended (end of file, an error, a closed or missing descriptor).
    virtual std::size_t fetch(char* buffer, std::size_t capacity) = 0;

protected:
    ~ByteSource() = default;
};

// Where output bytes go.
class ByteSink {
public:
    // Hands over `size` bytes (size > 0). Returns how many the sink took,
    // from 1 to `size`, or 0 when the sink failed and took nothing. A sink
    // retries an interrupted transfer itself rather than report it.
    virtual std::size_t deliver(const char* bytes, std::size_t size) = 0;

protected:
    ~ByteSink() = default;
};

}  // namespace console
