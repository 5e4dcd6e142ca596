// Status codes the sensor answers to a command that fails (in either error
// form). The numbers are the sensor's; the host side knows them by the same
// names.
#pragma once

#include <cstdint>

namespace fwstatus {
constexpr int16_t OK = 0;
constexpr int16_t INVALID_CMD = 133;   // GEN_ERROR_INVALID_CMD: no such command
constexpr int16_t PARAMETER = 134;     // GEN_ERROR_PARAMETER: request does not parse
constexpr int16_t NOT_SUPPORTED = 135; // GEN_NOT_SUPPORTED: known command, no behaviour here
constexpr int16_t FS_CD = 140;         // GEN_FS_ERR_CD
constexpr int16_t FS_DELETE = 141;     // GEN_FS_ERR_DELETE
constexpr int16_t FS_FIND = 142;       // GEN_FS_ERR_FIND: listing ended (or never started)
constexpr int16_t FS_WRITE = 143;      // GEN_FS_ERR_WRITE
constexpr int16_t FS_READ = 144;       // GEN_FS_ERR_READ
constexpr int16_t FS_FORMAT = 145;     // GEN_FS_ERR_FORMAT
constexpr int16_t INVALID_SIZE = 150;  // GEN_ERROR_INVALID_SIZE: does not fit the reply
} // namespace fwstatus
