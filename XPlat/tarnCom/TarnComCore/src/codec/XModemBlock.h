// XModem framing as pure functions of bytes: the control characters, the
// two check sums and the layout of a block on the wire.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xmodem {

constexpr uint8_t SOH = 0x01; // starts a 128-byte block
constexpr uint8_t STX = 0x02; // starts a 1024-byte block (received only)
constexpr uint8_t EOT = 0x04; // end of transfer
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15; // block rejected; checksum-mode start request
constexpr uint8_t CAN = 0x18; // two in a row cancel the transfer
constexpr uint8_t CRC_START = 'C';
constexpr uint8_t PAD = 0x1A; // marks the end of the data in the last block

constexpr size_t kBlockData = 128;
constexpr size_t kLongBlockData = 1024;
// Start byte, number, complement, 128 data bytes and the check.
constexpr size_t kChecksumBlockSize = 3 + kBlockData + 1;
constexpr size_t kCrcBlockSize = 3 + kBlockData + 2;

// 8-bit sum of the bytes.
uint8_t Checksum(const uint8_t* data, size_t length);
// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection).
uint16_t Crc16(const uint8_t* data, size_t length);

// Lays out one 128-byte SOH block for the n (0..128) data bytes: zeros after
// the data, with 0x1A right after them when n is below 128, then the
// checksum or the CRC (most significant byte first). out holds at least
// kCrcBlockSize bytes. Returns the block's size (132 or 133).
size_t BuildBlock(uint8_t number, const uint8_t* data, size_t n, bool crc, uint8_t* out);

// True when the check bytes (1 checksum byte, or 2 CRC bytes most
// significant first) match the size data bytes.
bool CheckMatches(const uint8_t* data, size_t size, const uint8_t* check, bool crc);

} // namespace xmodem
