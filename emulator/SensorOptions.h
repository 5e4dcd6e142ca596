// The per-sensor options of CorvSensorEmu (image, identity words, firmware
// model switches, restart time, fault rules), common to every mode.
#pragma once

#include <string>

#include "EmuModes.h"

// Looks at argv[*i]; when it is a per-sensor option, applies it to
// setup.current (an error if no sensor was declared yet), leaves *i on its
// last value and returns true. Sets *error when it is malformed.
bool ParseSensorOption(int argc, char** argv, int* i, EmuSetup& setup, std::string* error);

// Checks what every declared sensor needs (an image folder). False with *error.
bool CheckSensors(const EmuSetup& setup, std::string* error);

// Help lines of the per-sensor options.
const char* SensorOptionsHelp();
