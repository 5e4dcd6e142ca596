// XModem transfers over a serial port: the sender uses 128-byte blocks with
// the checksum or the CRC the receiver asks for; the receiver also takes
// 1024-byte blocks. Success values are at least 128, failure codes below.
#pragma once

#include <cstdint>

#include "transport/serial/SerialCom.h"

class XModem {
public:
    enum Result : int {
        CANCELLED = 3, // the other side sent two CAN
        NOT_ACKED = 4, // a block or the end was not acknowledged
        NO_START = 5,  // Send: never asked for data; Receive: no block came
        TOO_MANY_REPEATS = 6,
    };

    // Does not close the port (its owner does).
    virtual ~XModem() = default;

    // 128 times the number of blocks sent, or 3, 4, 5. A length that is a
    // multiple of 128 (also 0) ends with a block holding only the 0x1A mark.
    int Send(const uint8_t* buffer, uint32_t length);
    // Bytes stored (at most capacity; the rest is acknowledged and dropped),
    // or 3, 5, 6.
    int Receive(uint8_t* buffer, uint32_t capacity);
    // Reads and discards up to 6 bytes, stopping at the first empty read.
    void Purge();

    SerialCom& Port() { return m_Port; }

private:
    // Reads a byte after a CAN; true when it is the second CAN.
    bool SecondCan();
    void WriteCans();
    // Rest of a block whose start byte was read: number, complement, data
    // and check. dataSize is 128 or 1024. False when the block is bad.
    bool ReadBlockBody(uint32_t dataSize, bool crc, uint8_t expected, uint8_t& number,
                       uint8_t* data);

    SerialCom m_Port;
};
