// The USB transport over the platform layer's sensor pipes and named locks.
#include "transport/usb/TransportUSB.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "codec/usbcb.h"
#include "platform/Clock.h"
#include "platform/UsbPipe.h"
#include "transport/TransferProgress.h"

namespace {

// The lock name is the interface path with its first four characters
// replaced, so every process derives the same name for the same sensor.
constexpr char kLockPrefix[] = "CORV";
constexpr size_t kLockPrefixLength = 4;

void SplitChunks(uint32_t length, uint32_t* full, uint32_t* rest) {
    *full = length / TransportUSB::kChunkBytes;
    *rest = length % TransportUSB::kChunkBytes;
    if (length == TransportUSB::kChunkBytes) {
        *full = 0;
        *rest = TransportUSB::kChunkBytes;
    }
}

} // namespace

TransportUSB::TransportUSB(std::string interfacePath)
    : m_InterfacePath(std::move(interfacePath)), m_Pipe(std::make_unique<USBPipe>()) {}

OpenResult TransportUSB::Open(TarnConnection* conn) {
    const plat::PipeHandle out = m_Pipe->OpenPipe(1, m_InterfacePath);
    if (out == plat::kInvalidPipe) {
        return kOpenOutPipeFailed;
    }
    const int32_t previousSecond = conn->secondHandle;
    conn->secondHandle = out;
    const plat::PipeHandle in = m_Pipe->OpenPipe(0, m_InterfacePath);
    if (in == plat::kInvalidPipe) {
        // The device handler never closes a transport whose open failed, so
        // the OUT pipe would be lost with it.
        plat::ClosePipe(out);
        conn->secondHandle = previousSecond;
        return kOpenInPipeFailed;
    }
    conn->firstHandle = in;
    m_Instance = plat::UsbPipeInstance(in);
    m_SentText = resync::Encode(resync::StreamPoint::Sent(), m_Instance);
    m_UnplacedText = resync::Encode(resync::StreamPoint::Unplaced(), m_Instance);
    m_LockName = m_InterfacePath;
    if (m_LockName.size() >= kLockPrefixLength) {
        m_LockName.replace(0, kLockPrefixLength, kLockPrefix);
    }
    return kOpenOk;
}

int TransportUSB::Close(TarnConnection* conn) {
    plat::ClosePipe(conn->secondHandle);
    plat::ClosePipe(conn->firstHandle);
    plat::CloseNamedLock(m_Lock);
    m_Lock = plat::kNoLock;
    plat::CloseExchangeMark(m_Mark);
    m_Mark = plat::kNoMark;
    return 0;
}

bool TransportUSB::GetLockName(TarnConnection*, char* text, uint32_t* length) {
    std::memcpy(text, m_LockName.c_str(), m_LockName.size() + 1);
    *length = static_cast<uint32_t>(m_LockName.size() + 1);
    return true;
}

bool TransportUSB::WriteBytes(plat::PipeHandle pipe, const uint8_t* buffer, uint32_t length,
                              uint32_t budgetMs, bool report) {
    uint32_t full = 0;
    uint32_t rest = 0;
    SplitChunks(length, &full, &rest);
    for (uint32_t i = 0; i < full; ++i) {
        if (!WriteBytes(pipe, buffer + static_cast<size_t>(i) * kChunkBytes, kChunkBytes,
                        budgetMs)) {
            return false;
        }
        if (report) {
            ReportTransfer(TarnTransferDirection::Sending, (i + 1) * kChunkBytes, length);
        }
        plat::SleepMs(kChunkPauseMs);
    }
    uint32_t written = 0;
    if (!m_Pipe->WritePipe(pipe, buffer + static_cast<size_t>(full) * kChunkBytes, rest,
                           &written)) {
        return false;
    }
    if (report && rest > 0) {
        ReportTransfer(TarnTransferDirection::Sending, length, length);
    }
    return true;
}

bool TransportUSB::ReadBytes(plat::PipeHandle pipe, uint8_t* buffer, uint32_t length,
                             uint32_t budgetMs, bool report, uint32_t* done, int attemptMs) {
    uint32_t scratch = 0;
    uint32_t& total = done != nullptr ? *done : scratch;
    total = 0;
    uint32_t full = 0;
    uint32_t rest = 0;
    SplitChunks(length, &full, &rest);
    for (uint32_t i = 0; i < full; ++i) {
        uint32_t got = 0;
        const bool ok = ReadBytes(pipe, buffer + static_cast<size_t>(i) * kChunkBytes, kChunkBytes,
                                  budgetMs, false, &got, attemptMs);
        total += got;
        if (!ok) {
            return false;
        }
        if (report) {
            ReportTransfer(TarnTransferDirection::Receiving, (i + 1) * kChunkBytes, length);
        }
    }
    uint8_t* slice = buffer + static_cast<size_t>(full) * kChunkBytes;
    const uint64_t start = plat::TickCountMs();
    // An attempt that falls short (a time-out after part of the data, a
    // transfer the device ended early) has taken those bytes from the pipe:
    // the next attempt goes on behind them, never over them.
    uint32_t have = 0;
    for (;;) {
        uint32_t got = 0;
        const bool ok = m_Pipe->ReadPipe(pipe, slice + have, rest - have, &got, attemptMs);
        have += got;
        total += got;
        if (ok && have == rest) {
            break;
        }
        if (plat::TickCountMs() - start >= budgetMs) {
            return false;
        }
    }
    if (report && rest > 0) {
        ReportTransfer(TarnTransferDirection::Receiving, length, length);
    }
    return true;
}

int TransportUSB::SendReceive(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                              uint8_t* reply, uint32_t* replyLength) {
    // Every failure, the lock time-out included, leaves the reply length at 0.
    const uint32_t capacity = *replyLength;
    *replyLength = 0;
    bool locked = false;
    if (!m_LockName.empty()) {
        if (m_Lock == plat::kNoLock) {
            m_Lock = plat::CreateNamedLock(m_LockName);
        }
        if (m_Lock != plat::kNoLock) {
            const plat::LockWaitResult wait = plat::WaitNamedLock(m_Lock, kLockWaitMs);
            if (wait == plat::LockWaitResult::TimedOut) {
                std::printf("\nMutex timed-out");
                std::fflush(stdout);
                return 0;
            }
            locked = wait == plat::LockWaitResult::Taken;
        }
    }
    // A sensor on the USB bus is claimed for this exchange only: the kernel
    // grants one claim at a time, and connections nest and share a sensor.
    bool ok = plat::BeginUsbExchange(conn->secondHandle);
    if (ok) {
        ok = InStep(conn) && Exchange(conn, request, requestLength, reply, capacity, replyLength);
        plat::EndUsbExchange(conn->secondHandle);
    }
    if (locked) {
        plat::ReleaseNamedLock(m_Lock);
    }
    return ok ? 1 : 0;
}

resync::StreamPoint TransportUSB::LoadPoint() {
    if (m_Mark == plat::kNoMark && !m_LockName.empty()) {
        m_Mark = plat::OpenExchangeMark(m_LockName);
    }
    if (m_Mark == plat::kNoMark) {
        return m_Point;
    }
    std::string text;
    if (!plat::ReadExchangeMark(m_Mark, &text)) {
        return resync::StreamPoint::Unplaced();
    }
    return text.empty() ? resync::StreamPoint() : resync::Decode(text, m_Instance);
}

void TransportUSB::SavePoint(const resync::StreamPoint& point, const std::string* text) {
    m_Point = point;
    if (m_Mark != plat::kNoMark) {
        plat::WriteExchangeMark(m_Mark,
                                text != nullptr ? *text : resync::Encode(point, m_Instance));
    }
}

bool TransportUSB::InStep(TarnConnection* conn) {
    resync::StreamPoint point = LoadPoint();
    if (point.InStep()) {
        return true;
    }
    const plat::PipeHandle out = conn->secondHandle;
    const plat::PipeHandle in = conn->firstHandle;
    resync::FrameLink link;
    link.write = [&](const uint8_t* bytes, uint32_t length) {
        return WriteBytes(out, bytes, length, kExchangeBudgetMs);
    };
    // The walk keeps to its own budget: no attempt outlasts what is left.
    link.read = [&](uint8_t* bytes, uint32_t length, uint32_t budgetMs, uint32_t* got) {
        const int attemptMs = static_cast<int>(
            std::min<uint32_t>(budgetMs, static_cast<uint32_t>(USBPipe::kTransferTimeoutMs)));
        return ReadBytes(in, bytes, length, budgetMs, false, got, attemptMs < 1 ? 1 : attemptMs);
    };
    link.note = [this](const resync::StreamPoint& vanished) { SavePoint(vanished); };
    const bool ok = resync::Resync(&point, link, kExchangeBudgetMs);
    SavePoint(point);
    return ok;
}

bool TransportUSB::Exchange(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                            uint8_t* reply, uint32_t capacity, uint32_t* replyLength) {
    uint8_t block[kUsbcbSize];
    PackUsbcb(MakeRequestUsbcb(requestLength), block);
    const plat::PipeHandle out = conn->secondHandle;
    const plat::PipeHandle in = conn->firstHandle;
    // The mark is set before the request leaves and cleared only once the
    // whole reply is in: an exchange that gives up, or a process that ends
    // in the middle of one, leaves the stream marked for whoever comes next.
    SavePoint(resync::StreamPoint::Sent(), &m_SentText);
    uint32_t got = 0;
    if (!WriteBytes(out, block, kUsbcbSize, kExchangeBudgetMs) ||
        !WriteBytes(out, request, requestLength, kExchangeBudgetMs, true)) {
        return false;
    }
    if (!ReadBytes(in, block, kUsbcbSize, kExchangeBudgetMs, false, &got)) {
        SavePoint(resync::StreamPoint::Taken(block, got));
        return false;
    }
    const uint32_t announced = ParseUsbcb(block).packetLength;
    // The announced length comes from the sensor; it must fit the buffer
    // before a single byte of the packet is read into it.
    if (announced > capacity) {
        SavePoint(resync::StreamPoint::Taken(block, kUsbcbSize));
        return false;
    }
    // From here on a process that ends leaves part of a frame taken, how
    // much nobody can tell afterwards.
    SavePoint(resync::StreamPoint::Unplaced(), &m_UnplacedText);
    if (!ReadBytes(in, reply, announced, kExchangeBudgetMs, true, &got)) {
        SavePoint(resync::StreamPoint::TakenInPacket(block, reply, got));
        return false;
    }
    static const std::string kInStep;
    SavePoint(resync::StreamPoint(), &kInStep);
    *replyLength = announced;
    return true;
}
