// The local work folder for temporary copies of sensor files: "tmp" beside
// the installation's "bin" folder, or a private folder in the device root
// where the installation has none this user may write (a system install in
// /usr/bin has no /usr/tmp).
#pragma once

#include <string>

// The installation's work folder for a program at programPath: the text
// before the first "/bin/" (case-sensitive) followed by "/tmp"; a program
// outside any bin folder gets "/tmp".
std::string WorkFolderForProgram(const std::string& programPath);

// Name of the fallback work folder inside the device root.
constexpr const char* kDeviceWorkFolderName = "work";

// The work folder that a program at programPath uses: the installation's
// when it is a folder this user may write in, else <device root>/work
// (created with mode 0700, and used only while it is this user's own). When
// neither can be used, the installation's, so that the failure to write
// names the folder the installation should have provided.
std::string UsableWorkFolder(const std::string& programPath);

// The work folder of the running program; "." when its own path is unknown.
std::string CurrentWorkFolder();
