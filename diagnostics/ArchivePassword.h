// The password of a sensor's diagnostics archive: the build's archive word
// followed by the sensor's serial number. Wipe it after use.
#pragma once

#include <cstdint>
#include <string>

std::string ArchivePassword(int32_t serial);
