// The USB transport: one request packet to a USB sensor and one reply back,
// each preceded by its 12-byte control block, under the sensor's system-wide
// lock so that other processes talking to the same sensor take turns. An
// exchange that gives up on its reply leaves a mark beside the lock, and the
// next exchange of any process reads past the late reply before its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ExchangeMark.h"
#include "platform/NamedLock.h"
#include "transport/ITransport.h"
#include "transport/ReplyResync.h"
#include "transport/usb/USBPipe.h"

class TransportUSB : public ITransport {
public:
    static constexpr int kLockNameSize = 2048;
    static constexpr int kLockWaitMs = 10000;
    static constexpr uint32_t kExchangeBudgetMs = 15000;
    static constexpr uint32_t kChunkBytes = 65536;
    static constexpr uint32_t kChunkPauseMs = 10;

    // The transport of the sensor interface at interfacePath (empty: a sensor
    // that is not present, whose pipes cannot be opened).
    explicit TransportUSB(std::string interfacePath);

    // Opens the OUT, then the IN pipe of the interface, storing them in the
    // record's second and first handle slots, and names the lock (and the
    // give-up mark) after the interface. kOpenOutPipeFailed,
    // kOpenInPipeFailed (the OUT pipe is closed again then).
    OpenResult Open(TarnConnection* conn) override;
    // Closes the OUT and IN pipes, the lock and the mark handle. Returns 0.
    int Close(TarnConnection* conn) override;
    int SendReceive(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                    uint8_t* reply, uint32_t* replyLength) override;
    // Always true; an empty name (length 1) until an Open succeeds.
    bool GetLockName(TarnConnection* conn, char* text, uint32_t* length) override;

    // Writes `length` bytes in 64 KiB chunks, pausing after each full chunk.
    // With `report`, each chunk is handed to the progress hook.
    bool WriteBytes(plat::PipeHandle pipe, const uint8_t* buffer, uint32_t length,
                    uint32_t budgetMs, bool report = false);
    // Reads `length` bytes in 64 KiB chunks; each chunk's last piece is
    // read on from where an attempt that fell short stopped, until it is
    // whole or budgetMs has passed. Each attempt waits at most attemptMs.
    // With `report`, each chunk is handed to the progress hook; *done (when
    // given) is how many bytes arrived, also on failure.
    bool ReadBytes(plat::PipeHandle pipe, uint8_t* buffer, uint32_t length, uint32_t budgetMs,
                   bool report = false, uint32_t* done = nullptr,
                   int attemptMs = USBPipe::kTransferTimeoutMs);

private:
    bool Exchange(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                  uint8_t* reply, uint32_t capacity, uint32_t* replyLength);
    // Where the sensor's reply stream stands, from its mark (this
    // connection's own note when there is no mark file).
    resync::StreamPoint LoadPoint();
    // `text`, when given, is the point's mark text made beforehand (the two
    // every exchange sets are made once per connection).
    void SavePoint(const resync::StreamPoint& point, const std::string* text = nullptr);
    // Reads past what earlier exchanges left owed; true when in step.
    bool InStep(TarnConnection* conn);

    const std::string m_InterfacePath;
    std::string m_LockName;
    plat::LockHandle m_Lock = plat::kNoLock;
    plat::MarkHandle m_Mark = plat::kNoMark;
    // Which appearance of the sensor the pipes reach: a mark left for an
    // earlier one is void.
    std::string m_Instance;
    std::string m_SentText, m_UnplacedText;
    resync::StreamPoint m_Point;
    std::unique_ptr<USBPipe> m_Pipe;
};
