#include "transport/serial/XModem.h"

#include <cstdio>
#include <cstring>

#include "codec/XModemBlock.h"
#include "transport/TransferProgress.h"

using namespace xmodem;

namespace {
constexpr int kHandshakeTries = 16;
constexpr int kReceiveTries = 16;
constexpr int kBlockSends = 2;
constexpr int kEotTries = 10;
constexpr int kPurgeBytes = 6;
} // namespace

void XModem::Purge() {
    uint8_t byte;
    for (int i = 0; i < kPurgeBytes; ++i) {
        if (!m_Port.ReadByte(byte)) {
            break;
        }
    }
}

bool XModem::SecondCan() {
    uint8_t byte;
    return m_Port.ReadByte(byte) && byte == CAN;
}

void XModem::WriteCans() {
    for (int i = 0; i < 3; ++i) {
        m_Port.WriteByte(CAN);
    }
}

int XModem::Send(const uint8_t* buffer, uint32_t length) {
    bool started = false;
    bool crc = false;
    for (int tries = 0; tries < kHandshakeTries && !started; ++tries) {
        uint8_t byte;
        if (!m_Port.ReadByte(byte)) {
            continue;
        }
        if (byte == NAK || byte == CRC_START) {
            started = true;
            crc = byte == CRC_START;
        } else if (byte == CAN && SecondCan()) {
            m_Port.WriteByte(ACK);
            Purge();
            return CANCELLED;
        }
    }
    if (!started) {
        WriteCans();
        Purge();
        return NO_START;
    }

    uint8_t block[kCrcBlockSize];
    uint8_t number = 1;
    int64_t remaining = length;
    uint32_t offset = 0;
    int blocks = 0;
    while (remaining >= 0) {
        size_t n = remaining < int64_t(kBlockData) ? size_t(remaining) : kBlockData;
        size_t size = BuildBlock(number, buffer + offset, n, crc, block);
        bool acked = false;
        for (int send = 0; send < kBlockSends && !acked; ++send) {
            // A short write shows up as a missing ACK, which repeats the block.
            m_Port.WriteData(block, uint32_t(size));
            uint8_t reply;
            if (!m_Port.ReadByte(reply)) {
                continue;
            }
            if (reply == ACK) {
                acked = true;
            } else if (reply == CAN && SecondCan()) {
                m_Port.WriteByte(ACK);
                Purge();
                return CANCELLED;
            }
        }
        if (!acked) {
            WriteCans();
            Purge();
            return NOT_ACKED;
        }
        ++number;
        offset += uint32_t(n);
        remaining -= int64_t(kBlockData);
        ++blocks;
        ReportTransfer(TarnTransferDirection::Sending, offset, length);
    }

    for (int tries = 0; tries < kEotTries; ++tries) {
        m_Port.WriteByte(EOT);
        uint8_t reply;
        if (m_Port.ReadByte(reply) && reply == ACK) {
            return int(kBlockData) * blocks;
        }
    }
    return NOT_ACKED;
}

bool XModem::ReadBlockBody(uint32_t dataSize, bool crc, uint8_t expected, uint8_t& number,
                           uint8_t* data) {
    uint8_t complement;
    if (!m_Port.ReadByte(number) || !m_Port.ReadByte(complement)) {
        return false;
    }
    // Read the whole block before judging it, so a bad one leaves no bytes
    // behind that would be taken for the next start byte.
    bool ok = complement == uint8_t(255 - number) &&
              (number == expected || number == uint8_t(expected - 1));
    for (uint32_t i = 0; i < dataSize; ++i) {
        if (!m_Port.ReadByte(data[i])) {
            return false;
        }
    }
    uint8_t check[2];
    for (int i = 0; i < (crc ? 2 : 1); ++i) {
        if (!m_Port.ReadByte(check[i])) {
            return false;
        }
    }
    return ok && CheckMatches(data, dataSize, check, crc);
}

int XModem::Receive(uint8_t* buffer, uint32_t capacity) {
    int control = CRC_START; // -1: nothing is sent before the next read
    uint8_t expected = 1;
    uint32_t stored = 0;
    int repeatAllowance = 2;
    bool crc = false;
    uint8_t data[kLongBlockData];

    for (;;) {
        uint32_t dataSize = 0;
        for (int tries = 0; tries < kReceiveTries && dataSize == 0; ++tries) {
            if (control >= 0) {
                m_Port.WriteByte(uint8_t(control));
            }
            uint8_t byte;
            int got = m_Port.ReadByte(byte) ? byte : -1;
            if (got == SOH) {
                dataSize = kBlockData;
            } else if (got == STX) {
                dataSize = kLongBlockData;
            } else if (got == EOT) {
                m_Port.WriteByte(ACK);
                return int(stored);
            } else if (got == CAN) {
                if (SecondCan()) {
                    Purge();
                    m_Port.WriteByte(ACK);
                    return CANCELLED;
                }
            } else {
                std::printf("\n Receive:  Requesting new control code.  C = %d", got);
            }
        }
        if (dataSize == 0) {
            if (control == CRC_START) {
                control = NAK;
                continue;
            }
            Purge();
            WriteCans();
            return NO_START;
        }

        if (control == CRC_START) {
            crc = true;
        }
        control = -1;
        uint8_t number = 0;
        if (!ReadBlockBody(dataSize, crc, expected, number, data)) {
            Purge();
            m_Port.WriteByte(NAK);
            continue;
        }
        if (number == expected) {
            uint32_t room = capacity - stored;
            uint32_t take = dataSize < room ? dataSize : room;
            if (take > 0) {
                std::memcpy(buffer + stored, data, take);
                stored += take;
            }
            // The stored blocks end in padding; the packet's own length
            // is the total once its header is in.
            const uint32_t total = AnnouncedPacketLength(buffer, stored);
            ReportTransfer(TarnTransferDirection::Receiving,
                           total != 0 && stored > total ? total : stored, total);
            ++expected;
            repeatAllowance = 3;
        }
        if (--repeatAllowance == 0) {
            Purge();
            WriteCans();
            return TOO_MANY_REPEATS;
        }
        m_Port.WriteByte(ACK);
    }
}
