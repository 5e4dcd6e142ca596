// The 12-byte control block that precedes every packet on the USB pipes and
// on the device service's pipes, in both directions. Pure functions of bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Three little-endian 32-bit words: two reserved words, then the length of
// the packet that follows. A request carries 0 in both reserved words; the
// reserved words of a reply are kept but never examined.
struct usbcb {
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 0;
    uint32_t packetLength = 0;
};

constexpr size_t kUsbcbSize = 12;

// The control block for a request packet of `packetLength` bytes.
inline usbcb MakeRequestUsbcb(uint32_t packetLength) {
    usbcb cb;
    cb.packetLength = packetLength;
    return cb;
}

// Writes `cb` as 12 little-endian bytes into `out`.
inline void PackUsbcb(const usbcb& cb, uint8_t out[kUsbcbSize]) {
    const uint32_t words[3] = {cb.reserved0, cb.reserved1, cb.packetLength};
    for (size_t w = 0; w < 3; ++w) {
        for (size_t b = 0; b < 4; ++b) {
            out[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
        }
    }
}

// Reads 12 little-endian bytes from `in` into a control block.
inline usbcb ParseUsbcb(const uint8_t in[kUsbcbSize]) {
    uint32_t words[3] = {0, 0, 0};
    for (size_t w = 0; w < 3; ++w) {
        for (size_t b = 0; b < 4; ++b) {
            words[w] |= static_cast<uint32_t>(in[w * 4 + b]) << (8 * b);
        }
    }
    usbcb cb;
    cb.reserved0 = words[0];
    cb.reserved1 = words[1];
    cb.packetLength = words[2];
    return cb;
}
