// Entry point: the drill on the process's standard input and output, seeded
// from the calendar clock.
#include "console/Confinement.h"
#include "console/ProgramWindow.h"
#include "console/StandardStreams.h"
#include "drill/DrillRun.h"

int main() {
    console::StandardInput standardInput;
    console::KeysTypedAhead typedAhead(standardInput);
    // Known and made ready before the confinement, which would refuse the
    // terminal's checks and modes.
    const bool ownWindow = console::windowClosesWithProgram();
    if (ownWindow) {
        console::prepareWindow(typedAhead);
    }
    // The drill needs nothing from the system but its two streams and the
    // clock: the process gives up everything else before it reads a byte.
    console::confineToStandardStreams();

    console::StandardOutput output;
    console::ConsoleDialogue dialogue(
        ownWindow ? static_cast<console::ByteSource&>(typedAhead) : standardInput, output);
    drill::CalendarClock clock;
    drill::QuestionGenerator generator(clock);
    return drill::runDrill(dialogue, generator,
                           ownWindow ? drill::WindowAtExit::Closes : drill::WindowAtExit::Stays);
}
