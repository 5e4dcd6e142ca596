// Serial transport with XModem framing: each request and each reply is one
// XModem transfer; the host opens every exchange with two NAK and the sensor
// announces its reply with two NAK.
#pragma once

#include "transport/ITransport.h"
#include "transport/SerialDevicePath.h"
#include "transport/XModem.h"

class TransportRS232 : public ITransport, public SerialDevicePath {
public:
    TransportRS232() = default;
    ~TransportRS232() override;

    // COM1..COM16 by the record's COM port number, at its baud rate as given.
    // 0 on success, 1 when the port cannot be opened or configured.
    int Open(TarnConnection* conn) override;
    int OpenDevice(TarnConnection* conn, const char* devicePath) override;
    int LastSystemError() const override;
    int Close(TarnConnection* conn) override;
    // Two attempts; 1 when a reply of at least 128 bytes arrived.
    // replyLength: capacity in, bytes stored out (whole blocks).
    int SendReceive(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                    uint8_t* reply, uint32_t* replyLength) override;
    // No per-device lock: length 0, false.
    bool GetLockName(TarnConnection* conn, char* text, uint32_t* length) override;

    // The port's last error text (empty when none or not opened).
    const char* GetLastErrorText() const;

private:
    bool WaitForReplySignal();
    XModem* m_XModem = nullptr;
};
