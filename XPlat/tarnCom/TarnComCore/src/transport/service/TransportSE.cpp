// Service-pipe transport.
#include "transport/service/TransportSE.h"

#include "codec/usbcb.h"
#include "platform/Clock.h"
#include "transport/service/NamedPipe.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Gives the service a moment between answering the handler's query and
// accepting the sensor pipe.
constexpr int kConnectPauseMs = 100;

// Longest host or pipe name that goes into a pipe path.
constexpr size_t kMaxNamePart = 259;

std::string Bounded(const char* text) {
    return std::string(text, strnlen(text, kMaxNamePart));
}

} // namespace

std::string TransportSE::SensorPipePath(const char* hostName, const char* pipeName) {
    return "\\\\" + Bounded(hostName) + "\\PIPE\\" + Bounded(pipeName);
}

// Only stores the path; nothing touches the service until Open, so SendReceive on a transport that
// was never opened finds no handle and returns 0.
TransportSE::TransportSE(std::string pipePath)
    : m_PipePath(std::move(pipePath)), m_Pipe(std::make_unique<NamedPipe>()) {}

// Defined here because the header only forward-declares NamedPipe, and unique_ptr needs the
// complete type to delete it.
TransportSE::~TransportSE() = default;

OpenResult TransportSE::Open(TarnConnection*) {
    plat::SleepMs(kConnectPauseMs);
    return m_Pipe->Connect(m_PipePath.c_str()) ? kOpenOk : kOpenNotConnected;
}

int TransportSE::Close(TarnConnection*) {
    return 0;
}

int TransportSE::SendReceive(TarnConnection*, const uint8_t* request, uint32_t requestLength,
                             uint8_t* reply, uint32_t* replyLength) {
    // There is no lock name, so exchanges here run without a lock.
    const uint32_t capacity = *replyLength;
    *replyLength = 0;
    if (!m_Pipe->HasHandle()) {
        return 0;
    }
    // An earlier exchange that failed partway leaves the point out of step. Its late reply has to
    // be read past first, or it would be taken for the answer to this request. When that fails,
    // the new request is never sent.
    if (!m_Point.InStep()) {
        resync::FrameLink link;
        link.write = [this](const uint8_t* bytes, uint32_t length) {
            return m_Pipe->HasHandle() && m_Pipe->WritePipe(bytes, length);
        };
        link.read = [this](uint8_t* bytes, uint32_t length, uint32_t budgetMs, uint32_t* got) {
            return m_Pipe->ReadPipe(bytes, length, false, got, budgetMs);
        };
        if (!resync::Resync(&m_Point, link, NamedPipe::kPipeIoMs)) {
            return 0;
        }
    }
    return Exchange(request, requestLength, reply, capacity, replyLength) ? 1 : 0;
}

bool TransportSE::Exchange(const uint8_t* request, uint32_t requestLength, uint8_t* reply,
                           uint32_t capacity, uint32_t* replyLength) {
    uint8_t cb[kUsbcbSize];
    PackUsbcb(MakeRequestUsbcb(requestLength), cb);
    // Set before the first write, so a failure in either write below leaves the stream marked as
    // owing a reply and the next SendReceive resyncs first.
    m_Point = resync::StreamPoint::Sent();
    if (!m_Pipe->HasHandle() || !m_Pipe->WritePipe(cb, kUsbcbSize)) {
        return false;
    }
    if (!m_Pipe->HasHandle() || !m_Pipe->WritePipe(request, requestLength, true)) {
        return false;
    }
    uint32_t got = 0;
    if (!m_Pipe->ReadPipe(cb, kUsbcbSize, false, &got)) {
        m_Point = resync::StreamPoint::Taken(cb, got);
        return false;
    }
    const usbcb answer = ParseUsbcb(cb);
    // Checked before any packet byte is read into the caller's buffer. With a capacity of 100 and
    // 300 announced, the 12 block bytes are taken and the 300 stay in the pipe, which the saved
    // point records for the next resync.
    if (answer.packetLength > capacity) {
        m_Point = resync::StreamPoint::Taken(cb, kUsbcbSize);
        return false;
    }
    if (!m_Pipe->ReadPipe(reply, answer.packetLength, true, &got)) {
        m_Point = resync::StreamPoint::TakenInPacket(cb, reply, got);
        return false;
    }
    // A default point means in step; it is reached only once the whole reply is in, and only then
    // does the caller's length leave 0.
    m_Point = resync::StreamPoint();
    *replyLength = answer.packetLength;
    return true;
}

bool TransportSE::GetLockName(TarnConnection*, char* text, uint32_t* length) {
    text[0] = '\0';
    *length = 1;
    return true;
}
