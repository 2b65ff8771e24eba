// Runs the built program as a child process with chosen standard input and
// output, within a time limit, and reports what it wrote and how it ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace program_run {

struct Launch {
    enum class Input { Text, File, Closed, Path, Stream };
    enum class Output { Pipe, Closed, Path, PipeWithoutReader };

    Input input = Input::Text;
    std::string text;       // Text: written to a file that becomes standard input
    int file = -1;          // File: an open descriptor shared with the child
    std::string inputPath;  // Path: opened read-only
    // Stream: called with the write end of a pipe, on a thread of its own;
    // returns when it has written all it wants (the pipe is then closed).
    std::function<void(int)> stream;

    Output output = Output::Pipe;
    std::string outputPath;  // Path: opened write-only
    bool ignoreBrokenPipe = false;

    int timeoutSeconds = 60;
};

struct Result {
    std::string out;
    std::string err;
    int exitStatus = -1;  // -1 when ended by a signal
    int signal = 0;       // the signal that ended it, if any
    bool timedOut = false;
    long peakKiB = 0;  // peak resident memory
    std::uint32_t seed = 0;
    bool seedKnown = false;  // the clock second was the same at start and end
};

Result run(const Launch& setup);

// Reruns until a run starts and ends within one clock second, so that the
// questions it asked follow from `seed`; `prepare` makes the setup for a
// seed and may note the transcript it expects.
Result runWithKnownSeed(const std::function<Launch(std::uint32_t seed)>& prepare);

// The same, for a run whose only setting is its input text.
Result runWithKnownSeed(const std::function<std::string(std::uint32_t seed)>& script);

}  // namespace program_run
