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

// Watches the exchanges with the sensor from now on: notes the last one that
// failed on each thread (see LastFailedExchange) and, with print, prints
// each to standard error.
void WatchExchanges(bool print);

// The device call and status of the last exchange on this thread that failed
// since ForgetFailedExchange (a listing's normal end not counted); false when
// none did.
bool LastFailedExchange(const char** call, int* status);
void ForgetFailedExchange();
