// XModem block layout and the two check sums.
#include "codec/XModemBlock.h"

#include <cstring>

namespace xmodem {

uint8_t Checksum(const uint8_t* data, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum = uint8_t(sum + data[i]);
    }
    return sum;
}

uint16_t Crc16(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint16_t(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
        }
    }
    return crc;
}

size_t BuildBlock(uint8_t number, const uint8_t* data, size_t n, bool crc, uint8_t* out) {
    if (n > kBlockData) {
        n = kBlockData;
    }
    out[0] = SOH;
    out[1] = number;
    out[2] = uint8_t(255 - number);
    uint8_t* payload = out + 3;
    std::memset(payload, 0, kBlockData);
    if (n > 0) {
        std::memcpy(payload, data, n);
    }
    if (n < kBlockData) {
        payload[n] = PAD;
    }
    if (crc) {
        uint16_t c = Crc16(payload, kBlockData);
        out[3 + kBlockData] = uint8_t(c >> 8);
        out[4 + kBlockData] = uint8_t(c);
        return kCrcBlockSize;
    }
    out[3 + kBlockData] = Checksum(payload, kBlockData);
    return kChecksumBlockSize;
}

bool CheckMatches(const uint8_t* data, size_t size, const uint8_t* check, bool crc) {
    if (crc) {
        uint16_t c = Crc16(data, size);
        return check[0] == uint8_t(c >> 8) && check[1] == uint8_t(c);
    }
    return check[0] == Checksum(data, size);
}

} // namespace xmodem
