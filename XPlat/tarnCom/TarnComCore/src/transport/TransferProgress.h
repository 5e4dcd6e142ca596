// The transports' side of the progress hook (api/TarnProgress.h).
#pragma once

#include <cstdint>

#include "api/TarnProgress.h"

// Hands one report to the hook, if one is set.
void ReportTransfer(TarnTransferDirection direction, uint32_t done, uint32_t total);

// Chunk size of the reports on byte-stream links.
constexpr uint32_t kProgressChunkBytes = 65536;

// The whole length a reply packet announces in its header (header, payload
// and trailer), from the first `have` bytes of it; 0 while the header is not
// complete. Only for display: the bytes come from the sensor and are not
// trusted for anything else.
uint32_t AnnouncedPacketLength(const uint8_t* bytes, uint32_t have);
