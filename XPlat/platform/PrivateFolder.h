// Folders for the configuration core's work files: whether the
// installation's folder can take them, and a private folder of this user in
// the device root where it cannot.
#pragma once

#include <string>

namespace plat {

// True when path is a folder (links followed) in which this user may create
// and remove files.
bool FolderWritable(const std::string& path);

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
