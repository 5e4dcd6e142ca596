// Serial transport with length framing: the host sends ACK ACK, a 4-byte
// little-endian length and the request; the sensor answers with a 4-byte
// length and the reply.
#pragma once

#include "transport/ITransport.h"
#include "transport/STranRS232.h"
#include "transport/SerialDevicePath.h"

class TransportRS232_NX : public ITransport, public SerialDevicePath {
public:
    TransportRS232_NX() = default;
    ~TransportRS232_NX() override;

    // "COM%d" with the record's COM port number, at the low 28 bits of its
    // baud rate. 0 on success, 1 when the port cannot be opened or configured.
    int Open(TarnConnection* conn) override;
    int OpenDevice(TarnConnection* conn, const char* devicePath) override;
    int LastSystemError() const override;
    int Close(TarnConnection* conn) override;
    // One attempt; 1 on success. Requests and replies are 1..1048576 bytes;
    // replyLength: capacity in, packet length out.
    int SendReceive(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                    uint8_t* reply, uint32_t* replyLength) override;
    // No per-device lock: length 0, false.
    bool GetLockName(TarnConnection* conn, char* text, uint32_t* length) override;

    const char* GetLastErrorText() const;

private:
    bool ReadReplyLength(uint32_t& length);
    STranRS232* m_Port = nullptr;
};
