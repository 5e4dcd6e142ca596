// The diagnostics archive: the sensor's whole file system copied into a
// password-protected zip file "<folder>/V<serial>_FW<firmware>_<time>.cvd".
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class ConfigContext;

// Told how far the run is: once when the tree has been read (0 of the files
// found), then after each file that went into the archive. For a progress
// display; it must not touch the sensor.
using BackupProgress = std::function<void(std::size_t filesDone, std::size_t filesFound)>;

// Writes the archive into folder (narrow text; an empty folder means the
// root folder). True when the archive was written and closed; archivePath
// (when given) then holds its path. On failure the reason, when there is
// one, is in context.m_Message; context.m_Message is emptied at the start
// and nothing else of the context is touched.
bool BackupFileSystem(const char* folder, ConfigContext& context,
                      std::string* archivePath = nullptr, const BackupProgress& progress = {});
