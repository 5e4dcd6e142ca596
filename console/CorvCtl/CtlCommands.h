// CorvCtl's commands, one table row each: the word, its arguments and the
// function that runs it against one sensor connection.
#pragma once

#include "CtlOptions.h"

#include <string>
#include <vector>

// Exit codes of the program.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // a device call or a local file failed
constexpr int kExitUsage = 2;  // the command line was not understood

struct CtlCommandSpec {
    const char* name;      // "get"
    const char* arguments; // "SENSORPATH [LOCALFILE]" for the usage text
    const char* help;
    int minArgs;
    int maxArgs;
    int (*run)(const CtlOptions& options, const std::vector<std::string>& args);
};

// backup [--partial] FOLDER (CtlBackup.cpp): prints the archive path, or the reason.
int RunBackup(const CtlOptions& options, const std::vector<std::string>& args);

// The command table, terminated by a row with a null name.
extern const CtlCommandSpec kCtlCommands[];

// Prints "CorvCtl: <call> returned <status name> (<code>)" to standard error.
void ReportCallFailure(const char* call, int status);
