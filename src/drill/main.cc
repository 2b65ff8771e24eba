// Entry point: the drill on the process's standard input and output, seeded
// from the calendar clock.
#include <cstdint>

#include "console/Confinement.h"
#include "console/StandardStreams.h"
#include "drill/DrillRun.h"

namespace {

// The clock is the last thing the drill needs beyond its two streams: once
// it has been read, the process confines itself to them.
std::int32_t readClockThenConfine() {
    const std::int32_t reading = drill::calendarSeconds();
    console::confineToStandardStreams();
    return reading;
}

}  // namespace

int main() {
    console::StandardInput input;
    console::StandardOutput output;
    console::ConsoleDialogue dialogue(input, output);
    drill::QuestionGenerator generator(readClockThenConfine);
    return drill::runDrill(dialogue, generator);
}
