// The 12-byte control block that precedes every packet on the USB pipes and
// on the device service's pipes, in both directions. Pure functions of bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/Bytes.h"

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
    codec::PutLe32(out, cb.reserved0);
    codec::PutLe32(out + 4, cb.reserved1);
    codec::PutLe32(out + 8, cb.packetLength);
}

// Reads 12 little-endian bytes from `in` into a control block.
inline usbcb ParseUsbcb(const uint8_t in[kUsbcbSize]) {
    usbcb cb;
    cb.reserved0 = codec::GetLe32(in);
    cb.reserved1 = codec::GetLe32(in + 4);
    cb.packetLength = codec::GetLe32(in + 8);
    return cb;
}
