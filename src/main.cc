// Entry point: the drill on the process's standard input and output, seeded
// from the calendar clock.
#include "console/Confinement.h"
#include "console/ProgramWindow.h"
#include "console/StandardStreams.h"
#include "drill/DrillRun.h"

int main() {
    // Known before the confinement, which would refuse the terminal checks.
    const bool ownWindow = console::windowClosesWithProgram();
    // The drill needs nothing from the system but its two streams and the
    // clock: the process gives up everything else before it reads a byte.
    console::confineToStandardStreams();

    console::StandardInput input;
    console::StandardOutput output;
    console::ConsoleDialogue dialogue(input, output);
    if (ownWindow) {
        console::nameWindow(dialogue);
    }
    drill::CalendarClock clock;
    drill::QuestionGenerator generator(clock);
    return drill::runDrill(dialogue, generator,
                           ownWindow ? drill::WindowAtExit::Closes : drill::WindowAtExit::Stays);
}
