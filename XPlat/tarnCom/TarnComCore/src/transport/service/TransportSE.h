// The transport to a sensor that the device service owns: the sensor's own
// pipe at the service, with the same control block + packet framing as USB.
// The service answers on the connection that asked, so a reply given up on
// can only come back on this connection: the transport keeps where its
// stream stands and reads past such a reply before it trusts the next.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/ITransport.h"
#include "transport/ReplyResync.h"

class NamedPipe;

class TransportSE : public ITransport {
public:
    // "\\HOST\PIPE\NAME" for the sensor pipe `pipeName` at the device service
    // of `hostName`; each name is cut after 259 characters.
    static std::string SensorPipePath(const char* hostName, const char* pipeName);

    // The transport of the sensor pipe at pipePath (see SensorPipePath).
    explicit TransportSE(std::string pipePath);
    ~TransportSE() override;

    // Pauses 100 ms, so the service can take the connection after answering
    // the handler's queries, then connects. kOpenOk connected;
    // kOpenNotConnected the sensor's pipe did not connect.
    OpenResult Open(TarnConnection* conn) override;

    // Nothing to release but a lock, and this transport never takes one; the
    // pipe stays connected until the transport is destroyed. Returns 0.
    int Close(TarnConnection* conn) override;

    // Control block + request out, control block + reply back. 1 on success;
    // 0 without a connection, on a failed write or read, or when the reply
    // announced is larger than the capacity in *replyLength.
    int SendReceive(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                    uint8_t* reply, uint32_t* replyLength) override;

    // This transport has no lock, so the name is always empty: copies "" and
    // sets length to 1; true.
    bool GetLockName(TarnConnection* conn, char* text, uint32_t* length) override;

private:
    bool Exchange(const uint8_t* request, uint32_t requestLength, uint8_t* reply, uint32_t capacity,
                  uint32_t* replyLength);

    const std::string m_PipePath;
    resync::StreamPoint m_Point;
    std::unique_ptr<NamedPipe> m_Pipe;
};
