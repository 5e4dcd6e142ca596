// The remote-client name XDClientName: which machine the device service is
// asked on. The machine's setting wins over the user's.
#pragma once

#include <string>

namespace plat {

// The machine file read for the machine setting: /etc/environment, or the
// file named by CORV_MACHINE_ENVIRONMENT_FILE (a seam for tests only).
std::string MachineEnvironmentFile();

// The XDClientName= value of the machine file (quotes removed); false when
// the file cannot be read or has no such line.
bool ReadMachineClientName(std::string* value);

// The user's XDClientName environment variable; false when not set.
bool ReadUserClientName(std::string* value);

// The machine value if there is one, else the user's, else ".".
std::string LookupClientName();

} // namespace plat
