// CorvSensorEmu: plays one or more Tarn sensors for the host side, over the
// links its modes provide (see EmuModes.h), until SIGINT or SIGTERM.
#include <cstdio>
#include <string>

#include "EmuModes.h"
#include "SensorOptions.h"
#include "platform/StopSignals.h"

namespace {

void PrintHelp() {
    std::printf("Usage: CorvSensorEmu [--log FILE] --usb NAME --image DIR [sensor options]\n"
                "                     [--usb NAME2 --image DIR2 ...] [other modes]\n"
                "Plays Tarn sensors for the host side. The device root is CORV_DEVICE_ROOT\n"
                "(else $XDG_RUNTIME_DIR/corv, else /tmp/corv-<uid>). Prints\n"
                "\"CorvSensorEmu ready\" when every sensor is up; SIGINT or SIGTERM stops it\n"
                "and removes what it created.\n\n"
                "  --log FILE               one line per exchange (opcode, request length,\n"
                "                           read sizes, reply size, the firmware's answer as\n"
                "                           answer=OPCODE:STATUS before faults shape it,\n"
                "                           faults applied)\n"
                "  --help                   this text\n");
    // The modes supply their own help in registration order, so a newly registered mode shows up
    // here without a change to this function.
    for (EmuMode* mode : EmuModes()) {
        std::printf("%s", mode->Help());
    }
    std::printf("%s%s", SensorOptionsHelp(), FaultOptionsHelp());
}

bool ParseArguments(int argc, char** argv, EmuSetup& setup, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--log") {
            if (i + 1 >= argc) {
                *error = "--log needs a FILE";
                return false;
            }
            if (!setup.log.Open(argv[++i])) {
                *error = std::string("cannot write the log file ") + argv[i];
                return false;
            }
            continue;
        }
        // Each parser gets the address of i and leaves it on the last value it consumed, so the
        // loop's ++i lands on the next option. The common sensor options are tried first, and the
        // first mode that accepts the argument ends the search.
        bool handled = ParseSensorOption(argc, argv, &i, setup, error);
        for (size_t m = 0; !handled && m < EmuModes().size(); ++m) {
            handled = EmuModes()[m]->ParseOption(argc, argv, &i, setup, error);
        }
        // This comes before the handled test because a parser returns true for its own option even
        // when the value is malformed; the error text alone tells the two apart.
        if (!error->empty()) {
            return false;
        }
        if (!handled) {
            *error = "unknown option '" + arg + "'";
            return false;
        }
    }
    return CheckSensors(setup, error);
}

// Stops modes in the reverse of their start order. After a failed Start it also reaches modes that
// never started, so a mode's Stop has to cope with having nothing to undo.
void StopAll() {
    for (auto m = EmuModes().rbegin(); m != EmuModes().rend(); ++m) {
        (*m)->Stop();
    }
}

} // namespace

int main(int argc, char** argv) {
    // Help is looked for before real parsing, which has side effects: with "--log FILE --help" the
    // file is not emptied.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
    }
    if (argc < 2) {
        PrintHelp();
        return 2;
    }
    EmuSetup setup;
    std::string error;
    if (!ParseArguments(argc, argv, setup, &error)) {
        std::fprintf(stderr, "CorvSensorEmu: %s (see --help)\n", error.c_str());
        return 2;
    }
    // The handlers go in before any mode starts, so that a stop signal during startup does not
    // simply kill the process and leave behind what the modes created.
    if (!plat::InstallStopSignals()) {
        std::fprintf(stderr, "CorvSensorEmu: cannot install the stop signal handlers\n");
        return 1;
    }
    for (EmuMode* mode : EmuModes()) {
        if (!mode->Start(setup, &error)) {
            std::fprintf(stderr, "CorvSensorEmu: %s\n", error.c_str());
            StopAll();
            return 1;
        }
    }
    std::printf("CorvSensorEmu ready\n");
    // Stdout is normally block-buffered when it is a pipe, so without the flush a harness waiting
    // for the ready line could wait forever.
    std::fflush(stdout);
    while (!plat::WaitForStop(1000)) {
    }
    StopAll();
    return 0;
}
