// The USB transport: one request packet to a USB sensor and one reply back,
// each preceded by its 12-byte control block, under the sensor's system-wide
// lock so that other processes talking to the same sensor take turns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/NamedLock.h"
#include "transport/ITransport.h"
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
    // record's second and first handle slots, and names the lock after the
    // interface. kOpenOutPipeFailed, kOpenInPipeFailed (the OUT pipe is
    // closed again then).
    OpenResult Open(TarnConnection* conn) override;
    // Closes the OUT and IN pipes and the lock handle. Returns 0.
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
    // retried until it succeeds or budgetMs has passed. With `report`, each
    // chunk is handed to the progress hook.
    bool ReadBytes(plat::PipeHandle pipe, uint8_t* buffer, uint32_t length, uint32_t budgetMs,
                   bool report = false);

private:
    bool Exchange(TarnConnection* conn, const uint8_t* request, uint32_t requestLength,
                  uint8_t* reply, uint32_t capacity, uint32_t* replyLength);

    const std::string m_InterfacePath;
    std::string m_LockName;
    plat::LockHandle m_Lock = plat::kNoLock;
    std::unique_ptr<USBPipe> m_Pipe;
};
