// The XModem serial transport: port by table, two attempts per exchange.
#include "transport/serial/TransportRS232.h"

#include <cstring>

#include "codec/XModemBlock.h"
#include "platform/Clock.h"

namespace {
const char* const kPortNames[] = {"COM1",  "COM2",  "COM3",  "COM4",  "COM5",  "COM6",
                                  "COM7",  "COM8",  "COM9",  "COM10", "COM11", "COM12",
                                  "COM13", "COM14", "COM15", "COM16"};
constexpr int kPortCount = 16;
constexpr int kAttempts = 2;
constexpr uint64_t kReplySignalWaitMs = 5000;
constexpr int kSuccessFloor = 128;
} // namespace

bool TransportRS232::OpenPort(XModem& link, const TarnConnection& conn) {
    if (conn.comPort < 1 || conn.comPort > kPortCount) {
        return false;
    }
    SerialCom& port = link.Port();
    return port.OpenPort(kPortNames[conn.comPort - 1]) &&
           port.ConfigureCOMPort(uint32_t(conn.baudRate));
}

bool TransportRS232::OpenPortAt(XModem& link, const TarnConnection& conn, const char* devicePath) {
    SerialCom& port = link.Port();
    return port.OpenPortPath(devicePath) && port.ConfigureCOMPort(uint32_t(conn.baudRate));
}

bool TransportRS232::WaitForReplySignal(SerialCom& port) {
    const uint64_t start = plat::TickCountMs();
    int naks = 0;
    for (;;) {
        uint8_t byte;
        // Anything but NAK while the sensor works on the request is ignored.
        if (port.ReadByte(byte) && byte == xmodem::NAK && ++naks == 2) {
            return true;
        }
        if (plat::TickCountMs() - start > kReplySignalWaitMs) {
            return false;
        }
    }
}

int TransportRS232::SendReceive(TarnConnection*, const uint8_t* request, uint32_t requestLength,
                                uint8_t* reply, uint32_t* replyLength) {
    XModem* link = OpenLink();
    if (link == nullptr || replyLength == nullptr) {
        return 0;
    }
    SerialCom& port = link->Port();
    const uint32_t capacity = *replyLength;
    *replyLength = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        port.WriteByte(xmodem::NAK);
        port.WriteByte(xmodem::NAK);
        if (link->Send(request, requestLength) >= kSuccessFloor && WaitForReplySignal(port)) {
            int received = link->Receive(reply, capacity);
            if (received >= kSuccessFloor) {
                // The stored bytes (whole blocks, the packet and its padding)
                // bound what the reply parser may look at.
                *replyLength = uint32_t(received);
                return 1;
            }
            // Nothing a failed attempt stored may outlive it: the reply
            // length reports what the attempt that succeeds wrote, and the
            // caller clears no further than that.
            std::memset(reply, 0, capacity);
        }
        link->Purge();
    }
    return 0;
}
