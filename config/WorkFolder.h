// The local work folder for temporary copies of sensor files: "tmp" beside
// the installation's "bin" folder.
#pragma once

#include <string>

// The work folder for a program at programPath: the text before the first
// "/bin/" (case-sensitive) followed by "/tmp"; a program outside any bin
// folder gets "/tmp".
std::string WorkFolderForProgram(const std::string& programPath);

// The work folder of the running program; "." when its own path is unknown.
std::string CurrentWorkFolder();
