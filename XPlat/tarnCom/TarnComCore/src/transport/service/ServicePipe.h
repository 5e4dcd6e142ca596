// The client of the device service's main pipe, with which the device handler
// counts and describes the sensors the service owns. One object serves one
// query: Open, WriteRequest, Read (as often as the query needs), Close.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ServiceSocket.h"

// Every request on the main pipe has this size.
constexpr size_t kServiceRequestSize = 264;

class ServicePipe {
public:
    ServicePipe() = default;
    ~ServicePipe();
    ServicePipe(const ServicePipe&) = delete;
    ServicePipe& operator=(const ServicePipe&) = delete;

    // Connects to the pipe at path ("\\HOST\PIPE\NAME"); the text stays the
    // caller's. False when a connection is already held, when the pipe does not
    // exist, and when every instance is busy (after one wait of 200 ms).
    bool Open(const char* path);

    // Sends exactly kServiceRequestSize bytes; false without a connection or when
    // the write fails.
    bool WriteRequest(const uint8_t* buffer);

    // Receives exactly length bytes; false without a connection, when the service
    // closes the pipe first or when it does not answer in time.
    bool Read(uint8_t* buffer, size_t length);

    // Drops the connection; harmless when there is none.
    void Close();

    bool HasHandle() const { return m_Handle != plat::kNoSocket; }

    // The path of the last Open (the caller's text), or null.
    const char* Path() const { return m_Path; }

    // System error code of the last failed write or read (0 when none failed).
    int LastError() const { return m_LastError; }

private:
    plat::SocketHandle m_Handle = plat::kNoSocket;
    const char* m_Path = nullptr;
    int m_LastError = 0;
};
