// The diagnostics archive: the sensor's whole file system copied into a
// password-protected zip file "<folder>/V<serial>_FW<firmware>_<time>.cvd".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class ConfigContext;

// Told how far the run is: once when the tree has been read (0 of the files
// found), then after each file the walk is done with (archived, or left out
// by BackupReadableParts). For a progress
// display; it must not touch the sensor.
using BackupProgress = std::function<void(std::size_t filesDone, std::size_t filesFound)>;

// Writes the archive into folder (narrow text; an empty folder means the
// root folder). True when every folder and file of the sensor was read and
// the archive was written and closed; archivePath (when given) then holds its
// path. An archive already at that name is never replaced: the new one takes
// "..._2.cvd", "..._3.cvd" and so on. The plain local copies live in a fresh
// folder of the run's own in folder (mode 0700), which goes with the run, also
// when the program ends for an interrupt. On any failure nothing of the run is left in folder
// (neither the archive's temporary file nor the local copy folder) and an archive of the same name
// from an earlier run is as it was; the reason, when there is one, is in context.m_Message.
// context.m_Message is emptied at the start and nothing else of the context is touched.
bool BackupFileSystem(const char* folder, ConfigContext& context,
                      std::string* archivePath = nullptr, const BackupProgress& progress = {});

// The archive of what can be read: like BackupFileSystem, but a file the
// sensor does not read, a folder it does not enter or list to its end, an
// unusable listed name and a folder nested too deep are left out and listed
// in *leftOut ("<sensor path>: <reason>", one per part) instead of failing
// the run. When anything was left out the archive is named
// "V<serial>_FW<firmware>_<time>_partial.cvd" (or "..._partial_2.cvd" and so
// on), so that it is never taken for a complete one. A sensor that stops answering, a listing past
// the walk's limit and every local failure still fail the run as above. True when an archive was
// written.
bool BackupReadableParts(const char* folder, ConfigContext& context, std::string* archivePath,
                         std::vector<std::string>* leftOut, const BackupProgress& progress = {});
