// Per-sensor service pipe client.
#include "transport/service/NamedPipe.h"

#include "platform/Clock.h"
#include "platform/SystemError.h"
#include "transport/TransferProgress.h"

#include <cstdio>

namespace {

constexpr int kConnectAttempts = 50;
constexpr int kBusyWaitMs = 1000;
constexpr uint32_t kHandleWaitMs = 5000;
constexpr uint32_t kHandlePollMs = 10;

void PrintSystemError(int code) {
    std::printf("\nError %d: %s", code, plat::SystemErrorText(code).c_str());
}

// What is left of the one time limit a whole buffer has (at least 1 ms, so
// that a last piece still gets its chance to complete).
int MsLeft(uint64_t start, uint32_t budgetMs = NamedPipe::kPipeIoMs) {
    const uint64_t spent = plat::TickCountMs() - start;
    return spent >= uint64_t(budgetMs) ? 1 : int(uint64_t(budgetMs) - spent);
}

// The next piece of a buffer: all of it, or 64 KiB when progress is reported.
uint32_t Piece(uint32_t left, bool report) {
    return report && left > kProgressChunkBytes ? kProgressChunkBytes : left;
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

bool NamedPipe::WritePipe(const void* buffer, uint32_t length, bool report) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    const uint64_t start = plat::TickCountMs();
    uint32_t done = 0;
    do {
        const uint32_t piece = Piece(length - done, report);
        int err = 0;
        if (!plat::SocketWrite(m_Handle, bytes + done, piece, MsLeft(start), &err)) {
            PrintSystemError(err);
            std::printf("\n NamedPipe::WritePipe (TarnComCore)- Error writing file: %d", err);
            std::fflush(stdout);
            return false;
        }
        done += piece;
        if (report) {
            ReportTransfer(TarnTransferDirection::Sending, done, length);
        }
    } while (done < length);
    return true;
}

bool NamedPipe::ReadPipe(void* buffer, uint32_t length, bool report, uint32_t* doneOut,
                         uint32_t budgetMs) {
    uint32_t scratch = 0;
    uint32_t& done = doneOut != nullptr ? *doneOut : scratch;
    done = 0;
    const uint64_t start = plat::TickCountMs();
    while (!HasHandle()) {
        if (plat::TickCountMs() - start >= kHandleWaitMs) {
            return false;
        }
        plat::SleepMs(kHandlePollMs);
    }
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    const uint64_t ioStart = plat::TickCountMs();
    do {
        const uint32_t piece = Piece(length - done, report);
        size_t got = 0;
        int err = 0;
        const bool ok =
            plat::SocketRead(m_Handle, bytes + done, piece, MsLeft(ioStart, budgetMs), &got, &err);
        if (!ok) {
            done += static_cast<uint32_t>(got);
            PrintSystemError(err);
            std::printf("\n NamedPipe::ReadPipe (TarnComCore)- Error reading file: %d", err);
            std::fflush(stdout);
            return false;
        }
        done += piece;
        if (report) {
            ReportTransfer(TarnTransferDirection::Receiving, done, length);
        }
    } while (done < length);
    return true;
}

void NamedPipe::Close() {
    plat::SocketClose(m_Handle);
    m_Handle = plat::kNoSocket;
}
