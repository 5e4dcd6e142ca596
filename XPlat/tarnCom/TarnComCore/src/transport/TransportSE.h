// The transport to a sensor that the device service owns: the sensor's own
// pipe at the service, with the same control block + packet framing as USB.
#pragma once

#include <cstdint>

#include "transport/ITransport.h"

class NamedPipe;

class TransportSE : public ITransport {
public:
    TransportSE();
    ~TransportSE() override;
    TransportSE(const TransportSE&) = delete;
    TransportSE& operator=(const TransportSE&) = delete;

    // kOpenOk connected; kOpenNoSensors the service reports none;
    // kOpenNoSuchSensor no device entry in the link or its index is out of
    // range; kOpenNotConnected the sensor's pipe did not connect.
    OpenResult Open(TarnConnection* conn) override;

    // Nothing to release but a lock, and this transport never takes one; the
    // pipe stays connected until the transport is destroyed. Returns 0.
    int Close(TarnConnection* conn) override;

    // Control block + request out, control block + reply back. 1 on success;
    // 0 without a connection, on a failed write or read, or when the reply
    // announced is larger than the capacity in *replyLength.
    int SendReceive(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                    uint8_t* reply, uint32_t* replyLength) override;

    // The lock name is always empty: copies "" and sets length to 1; true.
    bool GetLockName(TarnConnection* conn, char* text, uint32_t* length) override;

private:
    char m_LockName[2048];
    NamedPipe* m_Pipe;
};
