// CorvCtl's commands, one table row each: the word, its arguments and the
// function that runs it against one sensor connection.
#pragma once

#include "CtlOptions.h"
#include "CtlReport.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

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
// list (CtlList.cpp): one row per sensor the system reaches.
int RunList(const CtlOptions& options, const std::vector<std::string>& args);
// restore ARCHIVE (CtlRestore.cpp): the plan, and with --apply the writes.
int RunRestore(const CtlOptions& options, const std::vector<std::string>& args);

// config [set [--dry-run] KEY=VALUE...] (CtlConfig.cpp): the configuration, or a change of it.
int RunConfig(const CtlOptions& options, const std::vector<std::string>& args);
// wait [--timeout S] (CtlWait.cpp): until the selected sensor answers.
int RunWait(const CtlOptions& options, const std::vector<std::string>& args);
// reset [--wait [--timeout S]] (CtlWait.cpp): restart, and wait for the sensor to be back.
int RunReset(const CtlOptions& options, const std::vector<std::string>& args);

// What is wrong with the arguments of config, wait or reset, checked before
// any sensor is opened; empty when they are fit (and for other commands).
std::string CheckCommandArgs(const CtlCommandSpec& command, const std::vector<std::string>& args);
std::string WaitArgsProblem(const std::string& command, const std::vector<std::string>& args);

// True when a wait gave up on a look that still hangs on a silent sensor:
// the program then ends without waiting for it (nor tearing down what it uses).
bool ThreadsLeftRunning();

// The usage text's section on config set's keys.
extern const char kConfigKeysHelp[];

// The usage text's section on restore's own options.
extern const char kRestoreOptionsHelp[];

// The commands that print a JSON document with --json.
bool CommandTakesJson(const std::string& name);

// The identity fields of a configuration record as a JSON object (info,
// list): device_type, vendor_id, product_id, vendor_product, serial_number,
// firmware_rev.
nlohmann::json IdentityObject(const TarnConfigRecord& config);

// "1fae:2064": vendor and product identifiers in hex.
std::string VendorProductText(uint16_t vendorId, uint16_t productId);

// The command table, terminated by a row with a null name.
extern const CtlCommandSpec kCtlCommands[];

// "<call> returned <status name> (<code>)", or "<call> returned status
// <code>" for a code without a name.
std::string CallFailureText(const char* call, int status);

// Reports a failed device call (CtlReport.h) without saying what it was for.
void ReportCallFailure(const char* call, int status);

// Text from the sensor or the system as it may be printed on a terminal:
// control bytes become '?' so that a name cannot drive the terminal.
std::string Printable(const std::string& text);
