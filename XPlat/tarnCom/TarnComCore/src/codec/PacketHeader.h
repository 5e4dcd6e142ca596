// The 12-byte header of a command packet: magic 0x560D, u32 opcode, s16
// status, u32 payload length (little-endian); the payload and two trailer
// bytes follow. Both ends read and write headers only through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/Bytes.h"

namespace codec {

constexpr uint16_t kPacketMagic = 0x560D;
constexpr uint32_t kPacketHeaderBytes = 12;
constexpr uint32_t kPacketOverhead = 14; // header and the two trailer bytes

constexpr size_t kMagicOffset = 0;
constexpr size_t kOpcodeOffset = 2;
constexpr size_t kStatusOffset = 6;
constexpr size_t kPayloadLengthOffset = 8;

struct PacketHeader {
    uint16_t magic = kPacketMagic;
    uint32_t opcode = 0;
    int16_t status = 0;
    uint32_t payloadLength = 0;
};

inline void PackPacketHeader(const PacketHeader& header, uint8_t out[kPacketHeaderBytes]) {
    PutLe16(out + kMagicOffset, header.magic);
    PutLe32(out + kOpcodeOffset, header.opcode);
    PutLe16(out + kStatusOffset, static_cast<uint16_t>(header.status));
    PutLe32(out + kPayloadLengthOffset, header.payloadLength);
}

// The caller guarantees kPacketHeaderBytes readable bytes.
inline PacketHeader ParsePacketHeader(const uint8_t in[kPacketHeaderBytes]) {
    PacketHeader header;
    header.magic = GetLe16(in + kMagicOffset);
    header.opcode = GetLe32(in + kOpcodeOffset);
    header.status = static_cast<int16_t>(GetLe16(in + kStatusOffset));
    header.payloadLength = GetLe32(in + kPayloadLengthOffset);
    return header;
}

// The opcode of the `length` bytes at packet, or -1 when they are too few to
// hold one (what the emulator logs and matches fault rules against).
inline int64_t PacketOpcode(const uint8_t* packet, size_t length) {
    return length >= kOpcodeOffset + 4 ? static_cast<int64_t>(GetLe32(packet + kOpcodeOffset)) : -1;
}

} // namespace codec
