// Helpers of the command tests: packet bytes by hand, packing into vectors.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "cmd/CommandFactory.h"
#include "cmd/Commands.h"
#include "codec/Bytes.h"
#include "codec/PacketHeader.h"

using ByteVec = std::vector<uint8_t>;
using codec::AppendLe16;
using codec::AppendLe32;
inline void AppendBytes(ByteVec& v, const ByteVec& b) {
    v.insert(v.end(), b.begin(), b.end());
}

// A whole packet: header with the given opcode, status and payload, the
// payload length word matching it, and the two trailer bytes.
inline ByteVec Packet(uint32_t opcode, int16_t status, const ByteVec& payload) {
    ByteVec p{0x0D, 0x56};
    AppendLe32(p, opcode);
    AppendLe16(p, static_cast<uint16_t>(status));
    AppendLe32(p, static_cast<uint32_t>(payload.size()));
    AppendBytes(p, payload);
    p.push_back(0);
    p.push_back(0);
    return p;
}

inline ByteVec AttributesBytes(uint32_t size, uint32_t time, uint32_t kind) {
    ByteVec v;
    for (uint32_t w : {size, time, 0u, 0u, 0u, kind})
        AppendLe32(v, w);
    return v;
}

inline ByteVec Str(const std::string& s) {
    return ByteVec(s.begin(), s.end());
}

// Packs the request (or reply); empty when packing fails.
inline ByteVec PackedRequest(ICmd& c) {
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (!c.PackRequest(&bytes, &n) || bytes == nullptr)
        return {};
    return ByteVec(bytes, bytes + n);
}
inline ByteVec PackedReply(ICmd& c) {
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (!c.PackReply(&bytes, &n) || bytes == nullptr)
        return {};
    return ByteVec(bytes, bytes + n);
}

inline std::string Hex(const ByteVec& v) {
    std::string s;
    char buf[4];
    for (uint8_t b : v) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        s += buf;
    }
    return s;
}

using CmdPtr = std::unique_ptr<ICmd>;

// Parses bytes the way the device handler does: the factory picks the class
// by the opcode at offset 2. The bytes are copied into a heap block of exactly
// their size, so any read past them is caught by the address sanitizer.
inline CmdPtr ParseReply(const ByteVec& bytes) {
    const int64_t opcode = codec::PacketOpcode(bytes.data(), bytes.size());
    if (opcode < 0)
        return nullptr;
    CmdPtr c(CreateCommand(static_cast<int>(opcode)));
    if (!c)
        return nullptr;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    if (!c->UnpackReply(exact.get(), static_cast<uint32_t>(bytes.size())))
        return nullptr;
    return c;
}
inline CmdPtr ParseRequest(const ByteVec& bytes) {
    const int64_t opcode = codec::PacketOpcode(bytes.data(), bytes.size());
    if (opcode < 0)
        return nullptr;
    CmdPtr c(CreateCommand(static_cast<int>(opcode)));
    if (!c)
        return nullptr;
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    if (!c->UnpackRequest(exact.get(), static_cast<uint32_t>(bytes.size())))
        return nullptr;
    return c;
}

template <class T> T* As(const CmdPtr& c) {
    return dynamic_cast<T*>(c.get());
}
