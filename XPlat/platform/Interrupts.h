// Interrupts of the tools (SIGINT, SIGTERM, SIGHUP): held while a step that
// changes the sensor is under way, otherwise they end the program at once.
// Either way the program first removes what it made and then ends with the
// signal, so the shell sees its usual status (130, 143, 129).
#pragma once

#include <functional>
#include <string>

namespace plat {

// Takes SIGINT, SIGTERM and SIGHUP away from every thread of the process and
// hands them to a watcher thread of its own. Call it at the
// start of main, before any other thread exists (threads made later inherit
// the blocked set). programName prefixes the lines printed when the program
// ends for an interrupt. False when it cannot be set up; nothing is changed
// then. Programs that never call it keep the default signal actions, and
// InterruptHold and InterruptCleanup do nothing there.
bool InstallInterruptHandling(const char* programName);

// While at least one hold is alive (in any thread), an interrupt is noted and
// nothing else happens; a second one changes nothing. When the last hold ends
// with an interrupt noted, the program ends there, in the thread that ended
// the hold: the cleanups run, the hold's note is printed, then the signal.
// Holds nest.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

    // The line printed (after "<program>: interrupted: ") when the program
    // ends for an interrupt that arrived during this hold: what state the
    // step left. Set it as the step goes on; the newest text set while any
    // hold is alive is the one printed.
    void SetNote(const std::string& text);
};

// True when an interrupt arrived and the program will end once the holds are
// gone; a step that can stop early (the files after the one under way) asks.
bool InterruptPending();

// A cleanup that runs before the program ends for an interrupt: removes a
// temporary file or folder the program made. It runs on the watcher thread
// while the rest of the program is still running (for an interrupt outside
// any hold), or in the thread that ended the last hold; it must not wait for
// locks the program holds. Removed again when the object goes.
class InterruptCleanup {
public:
    explicit InterruptCleanup(std::function<void()> action);
    ~InterruptCleanup();
    InterruptCleanup(const InterruptCleanup&) = delete;
    InterruptCleanup& operator=(const InterruptCleanup&) = delete;

private:
    int m_Id;
};

} // namespace plat
