// The device API's status for the status word of a device service's
// describe reply (codec/ServiceMessages.h has the reply's bytes).
#pragma once

#include <cstdint>

namespace corv_service {

// GEN_OK for 0; the device API's status for any other service status.
int StatusFromService(uint32_t serviceStatus);

} // namespace corv_service
