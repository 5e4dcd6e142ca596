// Scripted far ends for XModem tests: a list of steps, each either bytes the
// far end sends or bytes it expects from the code under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SerialTestLine.h"
#include "codec/XModemBlock.h"

namespace serialtest {

struct Step {
    bool fromUs; // true: the far end expects these bytes; false: it sends them
    std::vector<uint8_t> bytes;
};

inline Step Us(std::vector<uint8_t> b) {
    return {true, std::move(b)};
}
inline Step Them(std::vector<uint8_t> b) {
    return {false, std::move(b)};
}

// 128 data bytes that differ from block to block.
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = uint8_t(seed * 31 + i * 7);
    }
    return v;
}

// A complete SOH block carrying 128 pattern bytes.
inline std::vector<uint8_t> Block(uint8_t number, uint8_t seed, bool crc) {
    std::vector<uint8_t> data = Pattern(128, seed);
    uint8_t out[xmodem::kCrcBlockSize];
    size_t size = xmodem::BuildBlock(number, data.data(), data.size(), crc, out);
    return std::vector<uint8_t>(out, out + size);
}

// A complete STX block carrying 1024 pattern bytes, CRC checked.
inline std::vector<uint8_t> LongBlock(uint8_t number, uint8_t seed) {
    std::vector<uint8_t> b = {xmodem::STX, number, uint8_t(255 - number)};
    std::vector<uint8_t> data = Pattern(1024, seed);
    b.insert(b.end(), data.begin(), data.end());
    uint16_t crc = xmodem::Crc16(data.data(), data.size());
    b.push_back(uint8_t(crc >> 8));
    b.push_back(uint8_t(crc));
    return b;
}

inline void RunScript(FarEnd& far, const std::vector<Step>& steps, int timeoutMs = 3000) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.fromUs) {
            std::vector<uint8_t> got = far.Read(s.bytes.size(), timeoutMs);
            ASSERT_EQ(Hex(got), Hex(s.bytes)) << "at step " << i;
        } else {
            far.Write(s.bytes);
        }
    }
}

} // namespace serialtest
