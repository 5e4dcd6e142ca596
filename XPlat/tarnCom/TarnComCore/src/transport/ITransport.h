// The link below the command protocol: one request packet out, one reply
// packet back, as opaque bytes. Implemented by the USB, service-pipe and
// serial transports; the device handler picks one per opened sensor.
#pragma once

#include <cstdint>

#include "api/TarnAPI.h"
#include "transport/ReceiveBuffer.h"

// What opening a transport gives. The numbers are fixed ones: callers and
// tests compare them, and Tarn_Open turns every one but kOpenOk into
// GEN_ERROR_DEVICE_NOT_READY.
enum OpenResult : int {
    kOpenOk = 0,
    kOpenNoSensors = 1,     // USB, service: there are no sensors at all
    kOpenPortFailed = 1,    // serial: the port could not be opened or configured
    kOpenNoSuchSensor = 2,  // USB, service: the count failed or the index is beyond it
    kOpenInPipeFailed = 5,  // USB: the IN pipe did not open
    kOpenOutPipeFailed = 6, // USB: the OUT pipe did not open
    kOpenNotConnected = 7,  // service: the sensor's pipe did not connect
};

class ITransport {
public:
    ITransport() = default;
    // Releases what the object itself owns (not the link; Close does that).
    virtual ~ITransport() = default;
    ITransport(const ITransport&) = delete;
    ITransport& operator=(const ITransport&) = delete;

    // Makes the link usable for the connection.
    virtual OpenResult Open(TarnConnection* conn) = 0;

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

    // The buffer the connection's exchanges receive into (see Execute).
    ReceiveBuffer& Replies() { return m_Replies; }

private:
    ReceiveBuffer m_Replies{kReceiveBufferSize};
};
