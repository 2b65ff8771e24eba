// Entry point: the drill on the process's standard input and output, seeded
// from the calendar clock.
#include "console/StandardStreams.h"
#include "drill/DrillRun.h"

int main() {
    console::StandardInput input;
    console::StandardOutput output;
    console::ConsoleDialogue dialogue(input, output);
    drill::QuestionGenerator generator;
    return drill::runDrill(dialogue, generator);
}
