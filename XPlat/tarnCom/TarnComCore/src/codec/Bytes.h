// Little-endian words in byte buffers: the one place that knows the byte
// order of every wire format (command packets, control blocks, serial length
// prefixes, service messages).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace codec {

inline void PutLe16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLe32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

inline uint16_t GetLe16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

inline uint32_t GetLe32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

inline void AppendLe16(std::vector<uint8_t>& out, uint16_t value) {
    uint8_t bytes[2];
    PutLe16(bytes, value);
    out.insert(out.end(), bytes, bytes + 2);
}

inline void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    PutLe32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// A text field of `size` bytes that came from outside: its bytes up to the
// first zero, or all of them when there is none.
inline std::string BoundedText(const uint8_t* at, size_t size) {
    size_t length = 0;
    while (length < size && at[length] != 0) {
        ++length;
    }
    return std::string(reinterpret_cast<const char*>(at), length);
}

} // namespace codec
