/*
 * Runs request and reply exchanges over a COM port with plain length-prefixed packets instead of
 * XModem blocks. Open or OpenDevice replaces any earlier STranRS232 and opens its port,
 * SendReceive makes a single attempt on it, and Close or the destructor closes the port before
 * deleting its holder. The holder stays after a failed open, so the error getters can still report
 * why.
 */
#include "transport/TransportRS232_NX.h"

#include "platform/Clock.h"
#include "transport/XModemBlock.h"

namespace {
// Clears the top four bits of the record's rate before it reaches the port: 0x1001C200 becomes
// 0x1C200, which is 115200.
constexpr uint32_t kBaudMask = 0x0FFFFFFF;
constexpr uint32_t kMaxPacket = 1048576;
constexpr uint64_t kReplyLengthWaitMs = 5000;
} // namespace

TransportRS232_NX::~TransportRS232_NX() {
    Close(nullptr);
}

int TransportRS232_NX::Open(TarnConnection* conn) {
    Close(conn);
    m_Port = new STranRS232();
    if (conn == nullptr) {
        return 1;
    }
    return m_Port->Open(conn->comPort, uint32_t(conn->baudRate) & kBaudMask) ? 0 : 1;
}

int TransportRS232_NX::OpenDevice(TarnConnection* conn, const char* devicePath) {
    Close(conn);
    m_Port = new STranRS232();
    if (conn == nullptr || devicePath == nullptr) {
        return 1;
    }
    return m_Port->OpenPath(devicePath, uint32_t(conn->baudRate) & kBaudMask) ? 0 : 1;
}

int TransportRS232_NX::LastSystemError() const {
    return m_Port ? m_Port->Port().LastResult() : 0;
}

int TransportRS232_NX::Close(TarnConnection*) {
    if (m_Port != nullptr) {
        m_Port->Port().ClosePort();
        delete m_Port;
        m_Port = nullptr;
    }
    return 0;
}

bool TransportRS232_NX::ReadReplyLength(uint32_t& length) {
    SerialCom& port = m_Port->Port();
    // One time limit covers all four bytes; it is not restarted when a byte arrives.
    const uint64_t start = plat::TickCountMs();
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        // A failed one-byte read, whether silence or a port error, is repeated until the limit
        // passes.
        while (!port.ReadData(&bytes[i], 1)) {
            if (plat::TickCountMs() - start > kReplyLengthWaitMs) {
                return false;
            }
        }
    }
    // Lowest byte first: 00 02 00 00 is 512.
    length = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
             uint32_t(bytes[3]) << 24;
    return true;
}

int TransportRS232_NX::SendReceive(TarnConnection*, const uint8_t* request, uint32_t requestLength,
                                   uint8_t* reply, uint32_t* replyLength) {
    if (m_Port == nullptr || !m_Port->Port().IsOpen() || replyLength == nullptr) {
        return 0;
    }
    SerialCom& port = m_Port->Port();
    const uint32_t capacity = *replyLength;
    *replyLength = 0;
    port.WriteByte(xmodem::ACK);
    port.WriteByte(xmodem::ACK);
    // Lowest byte first, the same order ReadReplyLength expects: 600 (0x258) goes out as 58 02 00
    // 00.
    const uint8_t header[4] = {uint8_t(requestLength), uint8_t(requestLength >> 8),
                               uint8_t(requestLength >> 16), uint8_t(requestLength >> 24)};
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
    if (!ReadReplyLength(length)) {
        return 0;
    }
    // The length comes from the line: never read past the caller's buffer.
    if (length < 1 || length > kMaxPacket || length > capacity) {
        return 0;
    }
    // A read that breaks off can leave part of the reply in the buffer; *replyLength is still 0
    // then, so callers must go by the length.
    if (!port.ReadData(reply, length, true)) {
        return 0;
    }
    *replyLength = length;
    return 1;
}

bool TransportRS232_NX::GetLockName(TarnConnection*, char*, uint32_t* length) {
    if (length != nullptr) {
        *length = 0;
    }
    return false;
}

const char* TransportRS232_NX::GetLastErrorText() const {
    return m_Port ? m_Port->Port().GetLastErrorText() : "";
}
