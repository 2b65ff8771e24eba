// The process's standard input and output as the console dialogue's byte
// source and sink: descriptors 0 and 1, used directly with no stream layer
// in between. (Tests hand in other descriptors.)
//
// One of the program's two platform parts (the other is Confinement.h), a
// file per platform, chosen in CMakeLists.txt. On POSIX systems the bytes pass
// unchanged. On Windows the descriptors are the C runtime's, in text mode:
// the runtime writes each line feed as CR LF, reads CR LF as a line feed,
// and takes Ctrl+Z as the end of the input.
#pragma once

#include "console/ByteStream.h"

namespace console {

// Descriptor 0. A fetch waits for the next block: one typed line from a
// terminal, up to the requested size from a pipe or file. An interrupted or
// not-yet-ready read is waited out; end of file, any other error, or a closed
// descriptor all mean the input has ended. On a terminal the end-of-input
// key ends only that fetch: the next one waits for what is typed after it.
class StandardInput final : public ByteSource {
public:
    explicit StandardInput(int descriptor = 0);
    std::size_t fetch(char* buffer, std::size_t capacity) override;

private:
    int descriptor_;
#ifdef _WIN32
    // The C runtime keeps an end of input for good once it has given one,
    // console or not (Wine's does); after it, fetches read the handle.
    bool endGiven_ = false;
#endif
};

// Descriptor 1. A short write is reported as such (the dialogue hands over
// the rest); an interrupted or not-yet-ready write is waited out and tried
// again; any other error is a failure.
class StandardOutput final : public ByteSink {
public:
    explicit StandardOutput(int descriptor = 1);
    std::size_t deliver(const char* bytes, std::size_t size) override;

private:
    int descriptor_;
};

}  // namespace console
