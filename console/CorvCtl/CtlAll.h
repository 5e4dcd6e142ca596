// Running one command on every sensor at once (--all), and the verbose
// exchange trace.
#pragma once

#include "CtlCommands.h"

#include <string>
#include <vector>

// Runs command on every sensor list finds, at most kSensorsAtOnce at the
// same time, each on its own connection, and prints one result block per
// sensor in list order (with --json one array). kExitOk when every sensor
// succeeded, else kExitFailed (kExitNoSensor when there is none).
int RunOnAll(const CtlCommandSpec& command, const CtlOptions& options,
             const std::vector<std::string>& args);

// Prints each exchange with the sensor to standard error from now on.
void TraceExchanges();
