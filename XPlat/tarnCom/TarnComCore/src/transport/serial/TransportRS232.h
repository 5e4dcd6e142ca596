// Serial transport with XModem framing: each request and each reply is one
// XModem transfer; the host opens every exchange with two NAK and the sensor
// announces its reply with two NAK.
#pragma once

#include "transport/serial/SerialTransport.h"
#include "transport/serial/XModem.h"

class TransportRS232 : public SerialTransport<XModem> {
public:
    // Two attempts; 1 when a reply of at least 128 bytes arrived.
    // replyLength: capacity in, bytes stored out (whole blocks).
    int SendReceive(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                    uint8_t* reply, uint32_t* replyLength) override;

private:
    // COM1..COM16 by the record's COM port number, at its baud rate as given.
    bool OpenPort(XModem& link, const TarnConnection& conn) override;
    bool OpenPortAt(XModem& link, const TarnConnection& conn, const char* devicePath) override;
    bool WaitForReplySignal(SerialCom& port);
};
