// Service-pipe transport.
#include "transport/TransportSE.h"

#include "handler/DeviceEntry.h"
#include "handler/TarnDeviceHandler.h"
#include "platform/Clock.h"
#include "transport/NamedPipe.h"
#include "transport/usbcb.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Gives the service a moment between answering the handler's query and
// accepting the sensor pipe.
constexpr int kConnectPauseMs = 100;

// Longest host or pipe name that goes into a pipe path.
constexpr size_t kMaxNamePart = 259;

// Cuts a longer name instead of rejecting it: 300 characters become the first 259. The bounded
// scan also copes with a full array that has no terminator. The text must not be null.
std::string Bounded(const char* text) {
    return std::string(text, strnlen(text, kMaxNamePart));
}

} // namespace

TransportSE::TransportSE() : m_Pipe(new NamedPipe()) {
    // An all-zero name is what lets GetLockName take its length with strlen.
    std::memset(m_LockName, 0, sizeof m_LockName);
}

TransportSE::~TransportSE() {
    // The pipe is released here because Close leaves it connected.
    delete m_Pipe;
}

int TransportSE::Open(TarnConnection* conn) {
    const DeviceEntry* entry = conn ? static_cast<const DeviceEntry*>(conn->link) : nullptr;
    if (entry == nullptr) {
        return 2;
    }
    int32_t count = 0;
    // The count is asked for on each Open, and the entry's index is checked against it before any
    // connect is tried.
    TarnDeviceHandler::GetInstance()->GetNumDevices(&count);
    if (count == 0) {
        return 1;
    }
    if (entry->sensorIndex >= count) {
        return 2;
    }
    // A host "." and a pipe "p" give \\.\PIPE\p.
    const std::string path =
        "\\\\" + Bounded(entry->hostName) + "\\PIPE\\" + Bounded(entry->pipeName);
    plat::SleepMs(kConnectPauseMs);
    return m_Pipe->Connect(path.c_str()) ? 0 : 7;
}

int TransportSE::Close(TarnConnection*) {
    return 0;
}

int TransportSE::SendReceive(TarnConnection*, const uint8_t* request, uint32_t requestLength,
                             uint8_t* reply, uint32_t* replyLength) {
    // m_LockName is never filled, so exchanges here run without a lock.
    const uint32_t capacity = *replyLength;
    *replyLength = 0;

    // One buffer serves both directions: the reply's control block overwrites the request's.
    uint8_t cb[kUsbcbSize];
    PackUsbcb(MakeRequestUsbcb(requestLength), cb);
    if (!m_Pipe->HasHandle() || !m_Pipe->WritePipe(cb, kUsbcbSize)) {
        return 0;
    }
    if (!m_Pipe->HasHandle() || !m_Pipe->WritePipe(request, requestLength, true)) {
        return 0;
    }
    if (!m_Pipe->ReadPipe(cb, kUsbcbSize)) {
        return 0;
    }
    const usbcb answer = ParseUsbcb(cb);
    // The announced length is checked before the read so the packet cannot overrun the reply
    // buffer: with a capacity of 4096, an announced 5000 fails and *replyLength stays 0.
    if (answer.packetLength > capacity || !m_Pipe->ReadPipe(reply, answer.packetLength, true)) {
        return 0;
    }
    *replyLength = answer.packetLength;
    return 1;
}

bool TransportSE::GetLockName(TarnConnection*, char* text, uint32_t* length) {
    // Copies the terminator too, so an empty name takes 1 byte of the caller's buffer.
    std::memcpy(text, m_LockName, std::strlen(m_LockName) + 1);
    *length = static_cast<uint32_t>(std::strlen(m_LockName) + 1);
    return true;
}
