// The device root: the one folder that holds the emulated sensors' USB
// interfaces, the service pipes, the named locks and the serial port names.
#pragma once

#include <string>

namespace plat {

// The root folder: CORV_DEVICE_ROOT if set and not empty, else
// $XDG_RUNTIME_DIR/corv, else /tmp/corv-<uid>. Does not create it.
std::string DeviceRoot();

// Creates the root (mode 0700) if missing and returns its path in *path;
// false when it cannot be created or is not a folder.
bool EnsureDeviceRoot(std::string* path);

// Creates <root>/<name> (and the root) if missing and returns its path in
// *path; false when either cannot be created.
bool EnsureDeviceSubfolder(const std::string& name, std::string* path);

} // namespace plat
