// The link below the command protocol: one request packet out, one reply
// packet back, as opaque bytes. Implemented by the USB, service-pipe and
// serial transports; the device handler picks one per opened sensor.
#pragma once

#include <cstdint>

#include "api/TarnAPI.h"

// The virtual slots are in a fixed order (destructor, Open, Close,
// SendReceive, GetLockName); keep new operations after them.
class ITransport {
public:
    // Releases what the object itself owns (not the link; Close does that).
    virtual ~ITransport() {}

    // Makes the link usable for the connection. 0 = success; any other value
    // is the transport's own result code.
    virtual int Open(TarnConnection* conn) = 0;

    // Releases the link's handles. Returns 0.
    virtual int Close(TarnConnection* conn) = 0;

    // One exchange. replyLength holds the reply buffer's capacity on entry and
    // the received packet's length on return (0 after a failure). Returns 1 on
    // success, 0 on failure.
    virtual int SendReceive(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                            uint8_t* reply, uint32_t* replyLength) = 0;

    // Copies the name of the per-device lock, with its terminating zero, into
    // text (room for 2048 characters) and its length plus 1 into length.
    // Returns false when the transport has no such lock.
    virtual bool GetLockName(TarnConnection* conn, char* text, uint32_t* length) = 0;
};
