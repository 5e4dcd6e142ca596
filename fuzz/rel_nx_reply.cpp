// The length-prefixed serial framing, host side: the input is what the line
// answers to one request (a 4-byte little-endian length and the packet).
// Each run gets a fresh emulated line, published as COM1 in a private device
// root. When the answer is shorter than the transport will read, it is
// completed with zero bytes, so no run waits for the line's time-outs; the
// transport must never store more than the capacity it was given.
#include "api/TarnAPI.h"
#include "codec/Bytes.h"
#include "platform/Pty.h"
#include "platform/SerialPort.h"
#include "transport/serial/TransportRS232_NX.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Capacities the caller may pass (Execute passes far more; small ones show
// the bounds check).
const uint32_t kCapacities[] = {1, 14, 142, 4096, 65536};
constexpr uint32_t kGuard = 64;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/corv-rel-nx-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        abort();
    }
    // The private folder goes when the run ends.
    static std::string tempRoot = dir;
    std::atexit([] { std::filesystem::remove_all(tempRoot); });
    setenv("CORV_DEVICE_ROOT", dir, 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        abort();
    }
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint32_t capacity = kCapacities[data[0] % (sizeof kCapacities / sizeof kCapacities[0])];
    std::vector<uint8_t> answer(data + 1, data + size);
    if (answer.size() < 4) {
        answer.resize(4, 0);
    }
    const uint32_t length = codec::GetLe32(answer.data());
    if (length >= 1 && length <= capacity && answer.size() < 4 + size_t(length)) {
        answer.resize(4 + size_t(length), 0);
    }

    int error = 0;
    std::unique_ptr<plat::Pty> line(plat::Pty::Create("COM1", error));
    if (!line) {
        abort();
    }
    plat::SerialTimeouts writeLimit;
    writeLimit.writeTotalConstant = 2000;
    line->Controller().SetTimeouts(writeLimit);

    TransportRS232_NX transport;
    TarnConnection conn{};
    conn.comPort = 1;
    conn.baudRate = int32_t(TARN_SERIAL_VARIANT_NX | 115200);
    if (transport.Open(&conn) != 0) {
        abort();
    }
    std::thread far([&line, &answer] {
        uint32_t written = 0;
        line->Controller().Write(answer.data(), uint32_t(answer.size()), written);
    });

    std::vector<uint8_t> reply(capacity + kGuard, 0xEE);
    uint32_t replyLength = capacity;
    const uint8_t request[18] = {0x0D, 0x56, 73};
    const int ok =
        transport.SendReceive(&conn, request, sizeof request, reply.data(), &replyLength);
    transport.Close(&conn);
    // Closing the host's end lets a writer still blocked on a full line give up.
    far.join();
    if (ok == 1 && (replyLength < 1 || replyLength > capacity)) {
        std::fprintf(stderr, "reply length %u outside 1..%u\n", replyLength, capacity);
        abort();
    }
    if (ok != 1 && replyLength != 0) {
        std::fprintf(stderr, "a failed exchange left reply length %u\n", replyLength);
        abort();
    }
    for (uint32_t i = capacity; i < capacity + kGuard; ++i) {
        if (reply[i] != 0xEE) {
            std::fprintf(stderr, "byte %u past the capacity was written\n", i);
            abort();
        }
    }
    return 0;
}
