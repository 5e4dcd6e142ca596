// The device root: the one folder that holds the emulated sensors' USB
// interfaces, the service pipes, the named locks, the serial port names and
// the private work folder of an installation without its own.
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

// Creates <device root>/<name> with mode 0700 (and the root, 0700, when it
// is missing) and returns its path in *path. An existing folder of that name
// is taken only when it is a real folder (not a link) of this user that
// nobody else may write, inside a root that is this user's or the system's
// and that others may write only when it is sticky; anyone else who could
// rename or replace the folder could also redirect what is written there.
// False, with *path untouched, when the folder cannot be made or fails those
// checks.
bool EnsurePrivateDeviceFolder(const std::string& name, std::string* path);

} // namespace plat
