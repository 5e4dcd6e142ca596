// The client end of one of the device service's per-sensor pipes: connects
// (riding out a busy pipe), then writes and reads whole byte runs.
#pragma once

#include <cstdint>

#include "platform/ServiceSocket.h"

class NamedPipe {
public:
    NamedPipe() = default;
    ~NamedPipe();
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Connects to path ("\\HOST\PIPE\NAME"). A pipe whose instances are all
    // busy is waited for (1000 ms at a time, 50 attempts); any other failure
    // ends at once. False when a connection is already held. Prints what went
    // wrong.
    bool Connect(const char* path);

    // Writes the whole buffer; prints the error and returns false on failure.
    // With `report`, every 64 KiB are handed to the progress hook (within
    // the same time limit for the whole buffer).
    bool WritePipe(const void* buffer, uint32_t length, bool report = false);

    // Reads length bytes within budgetMs, after waiting up to 5000 ms for a
    // connection to be held; prints the error and returns false on failure.
    // With `report`, as for WritePipe. *done (when given) is how many bytes
    // arrived, also on failure.
    bool ReadPipe(void* buffer, uint32_t length, bool report = false, uint32_t* done = nullptr,
                  uint32_t budgetMs = kPipeIoMs);

    // What one whole buffer may take: the service forwards each packet to
    // its sensor, replies come within the budget the USB transport allows
    // one read, and a service that stops answering must not hang the caller
    // for good.
    static constexpr uint32_t kPipeIoMs = 15000;

    bool HasHandle() const { return m_Handle != plat::kNoSocket; }

    // Drops the connection; harmless when there is none.
    void Close();

private:
    plat::SocketHandle m_Handle = plat::kNoSocket;
};
