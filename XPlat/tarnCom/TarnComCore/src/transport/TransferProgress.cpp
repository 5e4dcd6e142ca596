// The process-wide progress hook.
#include "transport/TransferProgress.h"

#include <atomic>

namespace {

// Packet header: magic (2), opcode (4), status (2), payload length (4);
// two trailer bytes follow the payload.
constexpr uint32_t kHeaderBytes = 12;
// Bytes 8 to 11 of the header, little-endian, after magic, opcode and status (2 + 4 + 2).
constexpr uint32_t kPayloadLengthOffset = 8;
constexpr uint32_t kTrailerBytes = 2;

std::atomic<TarnProgressHook> g_Function{nullptr};
std::atomic<void*> g_Context{nullptr};

} // namespace

void Tarn_Set_Progress_Hook(TarnProgressHook hook, void* context) {
    // The context goes in before the function, so a thread that finds the new function also finds
    // a context at least as new.
    g_Context.store(context);
    g_Function.store(hook);
}

void ReportTransfer(TarnTransferDirection direction, uint32_t done, uint32_t total) {
    const TarnProgressHook function = g_Function.load();
    if (function) {
        function(g_Context.load(), direction, done, total);
    }
}

uint32_t AnnouncedPacketLength(const uint8_t* bytes, uint32_t have) {
    if (have < kHeaderBytes) {
        return 0;
    }
    // Widened to 64 bits so that the sum below cannot wrap: a payload of 0xFFFFFFFF would give 13
    // in 32 bits, but here it is capped at 0xFFFFFFFF. A payload of 16 gives 12 + 16 + 2 = 30.
    const uint64_t payload = uint32_t(bytes[kPayloadLengthOffset]) |
                             uint32_t(bytes[kPayloadLengthOffset + 1]) << 8 |
                             uint32_t(bytes[kPayloadLengthOffset + 2]) << 16 |
                             uint32_t(bytes[kPayloadLengthOffset + 3]) << 24;
    const uint64_t total = kHeaderBytes + payload + kTrailerBytes;
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
}
