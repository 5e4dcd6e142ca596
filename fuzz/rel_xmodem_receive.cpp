// The XModem receiver fed whatever the line brings: the input is the byte
// stream from the far end, after which the line goes quiet for good (the far
// end hangs up, so every further read fails at once instead of waiting). The
// receiver must never store past the capacity it was given.
#include "platform/SerialPort.h"
#include "transport/serial/XModem.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The receiver reports each odd control byte on standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        abort();
    }
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // First two bytes: the receiver's capacity (so short buffers are tried).
    if (size < 2) {
        return 0;
    }
    const uint32_t capacity = uint32_t(data[0]) | uint32_t(data[1] & 0x0F) << 8;
    data += 2;
    size -= 2;

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        abort();
    }
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = write(ends[1], data + sent, size - sent);
        if (n <= 0) {
            abort();
        }
        sent += size_t(n);
    }
    shutdown(ends[1], SHUT_WR);

    XModem xmodem;
    xmodem.Port().AttachPort(plat::SerialPort::Adopt(ends[0]), true);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity == 0 ? 1 : capacity]);
    const int result = xmodem.Receive(buffer.get(), capacity);
    if (result > int(capacity) && result != XModem::CANCELLED && result != XModem::NO_START &&
        result != XModem::TOO_MANY_REPEATS) {
        std::fprintf(stderr, "receiver claims %d bytes in a buffer of %u\n", result, capacity);
        abort();
    }
    xmodem.Port().ClosePort();
    close(ends[1]);
    return 0;
}
