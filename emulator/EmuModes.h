// How CorvSensorEmu is put together: each link it can serve (USB, serial,
// device service) is a mode in its own file that registers itself here with
// CORV_EMU_MODE. main() offers every command-line option to the modes in turn,
// then starts them all, prints the ready line and stops them on SIGINT or
// SIGTERM. Options that describe one emulated sensor (image, identity words,
// fault rules) are common to all modes and apply to the sensor most recently
// declared (e.g. by --usb NAME or --serial COMn).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "EmuFaults.h"
#include "ExchangeLog.h"
#include "firmware/FirmwareModel.h"

// One emulated sensor as the command line describes it.
struct SensorSettings {
    std::string link; // which mode serves it: "usb", "serial", ...
    std::string name; // the mode's name for it: interface folder name, COMn, ...
    FirmwareModel::Options firmware;
    FaultPlan faults;
    int restartMs = 1000;           // interface absent this long after a reset
    int vanishAfter = -1;           // remove the interface for good after n exchanges
    int holdLockMs = 0;             // hold the sensor's lock this long from start
    std::vector<std::string> flags; // mode-specific words (e.g. "--nx")
};

// Everything the command line declared, shared by all modes.
struct EmuSetup {
    std::vector<std::unique_ptr<SensorSettings>> sensors;
    SensorSettings* current = nullptr; // where per-sensor options go
    ExchangeLog log;                   // --log FILE; every mode writes to it

    // Declares a new sensor and makes it the current one.
    SensorSettings* AddSensor(const std::string& link, const std::string& name);
    // The sensors a mode serves, in declaration order.
    std::vector<SensorSettings*> SensorsOf(const std::string& link) const;
};

class EmuMode {
public:
    virtual ~EmuMode() = default;
    // Help lines for this mode's options, each ending in '\n'.
    virtual const char* Help() const = 0;
    // Looks at argv[*i]; when it is one of this mode's options, consumes it
    // and its values (leaving *i on the last one) and returns true. Sets
    // *error when it was one but malformed.
    virtual bool ParseOption(int argc, char** argv, int* i, EmuSetup& setup,
                             std::string* error) = 0;
    // After all options: starts serving what the mode was asked for (nothing
    // if none of its options appeared). False with *error on failure.
    virtual bool Start(EmuSetup& setup, std::string* error) = 0;
    // Stops serving and removes what Start created. Called once, also after
    // a failed Start of this or another mode.
    virtual void Stop() = 0;
};

// Adds a mode; main() offers options to modes in registration order.
bool RegisterEmuMode(EmuMode* mode);
// The registered modes.
const std::vector<EmuMode*>& EmuModes();

// Registers a mode class from its own source file at program start.
#define CORV_EMU_MODE(ModeClass)                                                                   \
    static const bool corv_emu_mode_registered_##ModeClass = RegisterEmuMode(new ModeClass())

// Parses a whole unsigned or signed number ("12", "0x1F", "-1"); false when
// the text is not entirely a number in range.
bool ParseEmuNumber(const std::string& text, long long low, long long high, long long* value);
