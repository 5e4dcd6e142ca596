// Per-sensor service pipe client.
#include "transport/service/NamedPipe.h"

#include "platform/Clock.h"
#include "platform/SystemError.h"

#include <cstdio>

namespace {

constexpr int kConnectAttempts = 50;
constexpr int kBusyWaitMs = 1000;
constexpr uint32_t kHandleWaitMs = 5000;
constexpr uint32_t kHandlePollMs = 10;

// The service forwards each packet to its sensor; replies come within the same
// budget the USB transport allows one read, and a service that stops answering
// must not hang the caller for good.
constexpr int kPipeIoMs = 15000;

void PrintSystemError(int code) {
    std::printf("\nError %d: %s", code, plat::SystemErrorText(code).c_str());
}

} // namespace

NamedPipe::~NamedPipe() {
    Close();
}

bool NamedPipe::Connect(const char* path) {
    if (HasHandle()) {
        return false;
    }
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        int err = 0;
        plat::SocketHandle h = plat::kNoSocket;
        plat::SocketConnect r = plat::SocketTryConnect(path, &h, &err);
        if (r == plat::SocketConnect::Ok) {
            m_Handle = h;
            return true;
        }
        if (r != plat::SocketConnect::Busy) {
            std::printf("\nError occurred while creating the pipe: err = %d, pipe name = %s", err,
                        path);
            std::fflush(stdout);
            return false;
        }
        // Waiting for a free instance connects as soon as one frees; that
        // connection is the one the next attempt would have made.
        r = plat::SocketWaitConnect(path, kBusyWaitMs, &h, &err);
        if (r == plat::SocketConnect::Ok) {
            m_Handle = h;
            return true;
        }
        if (r == plat::SocketConnect::Missing) {
            std::printf("Could not connect to pipe in timeout period! Pipe not created yet\n");
        } else {
            std::printf("Could not connect to pipe in timeout period! Error: %d\n", err);
        }
        std::fflush(stdout);
    }
    return false;
}

bool NamedPipe::WritePipe(const void* buffer, uint32_t length) {
    int err = 0;
    if (!plat::SocketWrite(m_Handle, buffer, length, kPipeIoMs, &err)) {
        PrintSystemError(err);
        std::printf("\n NamedPipe::WritePipe (TarnComCore)- Error writing file: %d", err);
        std::fflush(stdout);
        return false;
    }
    return true;
}

bool NamedPipe::ReadPipe(void* buffer, uint32_t length) {
    const uint64_t start = plat::TickCountMs();
    while (!HasHandle()) {
        if (plat::TickCountMs() - start >= kHandleWaitMs) {
            return false;
        }
        plat::SleepMs(kHandlePollMs);
    }
    size_t got = 0;
    int err = 0;
    if (!plat::SocketRead(m_Handle, buffer, length, kPipeIoMs, &got, &err)) {
        PrintSystemError(err);
        std::printf("\n NamedPipe::ReadPipe (TarnComCore)- Error reading file: %d", err);
        std::fflush(stdout);
        return false;
    }
    return true;
}

void NamedPipe::Close() {
    plat::SocketClose(m_Handle);
    m_Handle = plat::kNoSocket;
}
