// Main-pipe client of the device service.
#include "transport/service/ServicePipe.h"

namespace {

// A busy main pipe gets one short wait; the handler then falls back to USB.
constexpr int kBusyWaitMs = 200;

// The service answers each request at once. The bound keeps a service that has
// stopped answering from hanging the caller for good.
constexpr int kServiceIoMs = 15000;

} // namespace

ServicePipe::~ServicePipe() {
    Close();
}

bool ServicePipe::Open(const char* path) {
    if (HasHandle() || path == nullptr) {
        return false;
    }
    m_Path = path;
    int err = 0;
    plat::SocketHandle h = plat::kNoSocket;
    plat::SocketConnect r = plat::SocketTryConnect(path, &h, &err);
    if (r == plat::SocketConnect::Ok) {
        m_Handle = h;
        return true;
    }
    if (r == plat::SocketConnect::Busy) {
        // Waiting for a free instance is all that is done: the open is not
        // tried again, so a connection the wait obtained is given back.
        if (plat::SocketWaitConnect(path, kBusyWaitMs, &h, &err) == plat::SocketConnect::Ok) {
            plat::SocketClose(h);
        }
    }
    return false;
}

bool ServicePipe::WriteRequest(const uint8_t* buffer) {
    if (!HasHandle()) {
        return false;
    }
    int err = 0;
    if (!plat::SocketWrite(m_Handle, buffer, kServiceRequestSize, kServiceIoMs, &err)) {
        m_LastError = err;
        return false;
    }
    return true;
}

bool ServicePipe::Read(uint8_t* buffer, size_t length) {
    if (!HasHandle()) {
        return false;
    }
    size_t got = 0;
    int err = 0;
    if (!plat::SocketRead(m_Handle, buffer, length, kServiceIoMs, &got, &err)) {
        m_LastError = err;
        return false;
    }
    return true;
}

void ServicePipe::Close() {
    plat::SocketClose(m_Handle);
    m_Handle = plat::kNoSocket;
}
