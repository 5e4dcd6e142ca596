// The diagnostics archive: the sensor's whole file system copied into a
// password-protected zip file "<folder>/V<serial>_FW<firmware>_<time>.cvd".
#pragma once

#include <string>

class ConfigContext;

// Writes the archive into folder (narrow text; an empty folder means the
// root folder). True when every folder and file of the sensor was read and
// the archive was written and closed; archivePath (when given) then holds its
// path. On any failure nothing of the run is left in folder (neither the
// archive's temporary file nor the local copy folder) and an archive of the
// same name from an earlier run is as it was; the reason, when there is one,
// is in context.m_Message. context.m_Message is emptied at the start and
// nothing else of the context is touched.
bool BackupFileSystem(const char* folder, ConfigContext& context,
                      std::string* archivePath = nullptr);
