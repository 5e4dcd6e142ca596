// Serial transport with length framing: the host sends ACK ACK, a 4-byte
// little-endian length and the request; the sensor answers with a 4-byte
// length and the reply.
#pragma once

#include "transport/serial/STranRS232.h"
#include "transport/serial/SerialTransport.h"

class TransportRS232_NX : public SerialTransport<STranRS232> {
public:
    // One attempt; 1 on success. Requests and replies are 1..1048576 bytes;
    // replyLength: capacity in, packet length out.
    int SendReceive(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                    uint8_t* reply, uint32_t* replyLength) override;

private:
    // "COM%d" with the record's COM port number, at the low 28 bits of its
    // baud rate.
    bool OpenPort(STranRS232& link, const TarnConnection& conn) override;
    bool OpenPortAt(STranRS232& link, const TarnConnection& conn, const char* devicePath) override;
    bool ReadReplyLength(SerialCom& port, uint32_t& length);
};
