// The length-framed serial transport: one attempt per exchange.
#include "transport/serial/TransportRS232_NX.h"

#include "codec/Bytes.h"
#include "codec/XModemBlock.h"
#include "platform/Clock.h"

namespace {
constexpr uint32_t kBaudMask = 0x0FFFFFFF;
constexpr uint32_t kMaxPacket = 1048576;
constexpr uint64_t kReplyLengthWaitMs = 5000;
} // namespace

bool TransportRS232_NX::OpenPort(STranRS232& link, const TarnConnection& conn) {
    return link.Open(conn.comPort, uint32_t(conn.baudRate) & kBaudMask);
}

bool TransportRS232_NX::OpenPortAt(STranRS232& link, const TarnConnection& conn,
                                   const char* devicePath) {
    return link.OpenPath(devicePath, uint32_t(conn.baudRate) & kBaudMask);
}

bool TransportRS232_NX::ReadReplyLength(SerialCom& port, uint32_t& length) {
    const uint64_t start = plat::TickCountMs();
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        while (!port.ReadData(&bytes[i], 1)) {
            if (plat::TickCountMs() - start > kReplyLengthWaitMs) {
                return false;
            }
        }
    }
    length = codec::GetLe32(bytes);
    return true;
}

int TransportRS232_NX::SendReceive(TarnConnection*, const uint8_t* request, uint32_t requestLength,
                                   uint8_t* reply, uint32_t* replyLength) {
    STranRS232* link = OpenLink();
    if (link == nullptr || replyLength == nullptr) {
        return 0;
    }
    SerialCom& port = link->Port();
    const uint32_t capacity = *replyLength;
    *replyLength = 0;
    port.WriteByte(xmodem::ACK);
    port.WriteByte(xmodem::ACK);
    uint8_t header[4];
    codec::PutLe32(header, requestLength);
    if (!port.WriteData(header, 4)) {
        return 0;
    }
    if (requestLength < 1 || requestLength > kMaxPacket) {
        return 0;
    }
    if (!port.WriteData(request, requestLength, true)) {
        return 0;
    }
    uint32_t length = 0;
    if (!ReadReplyLength(port, length)) {
        return 0;
    }
    // The length comes from the line: never read past the caller's buffer.
    if (length < 1 || length > kMaxPacket || length > capacity) {
        return 0;
    }
    if (!port.ReadData(reply, length, true)) {
        return 0;
    }
    *replyLength = length;
    return 1;
}
