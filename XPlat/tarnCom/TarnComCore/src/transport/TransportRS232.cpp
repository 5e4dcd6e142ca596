/*
 * Runs request and reply exchanges over a COM port as XModem transfers. Open or OpenDevice
 * replaces any earlier XModem object and opens its port; SendReceive needs that port open, and
 * Close or the destructor frees both. An exchange goes NAK NAK, request transfer, wait for the
 * sensor's two NAK, reply transfer, and starts over once from the beginning when a step fails. The
 * XModem object outlives a failed open, so the error getters can still read its port's last result
 * and text.
 */
#include "transport/TransportRS232.h"

#include "platform/Clock.h"
#include "transport/XModemBlock.h"

namespace {
const char* const kPortNames[] = {"COM1",  "COM2",  "COM3",  "COM4",  "COM5",  "COM6",
                                  "COM7",  "COM8",  "COM9",  "COM10", "COM11", "COM12",
                                  "COM13", "COM14", "COM15", "COM16"};
constexpr int kPortCount = 16;
constexpr int kAttempts = 2;
constexpr uint64_t kReplySignalWaitMs = 5000;
// Send and Receive results below this count as failure: 127 fails, 128 passes.
constexpr int kSuccessFloor = 128;
} // namespace

TransportRS232::~TransportRS232() {
    Close(nullptr);
}

int TransportRS232::Open(TarnConnection* conn) {
    Close(conn);
    m_XModem = new XModem();
    // The range check guards the table index below: port 1 takes entry 0, port 16 takes entry 15.
    if (conn == nullptr || conn->comPort < 1 || conn->comPort > kPortCount) {
        return 1;
    }
    SerialCom& port = m_XModem->Port();
    if (!port.OpenPort(kPortNames[conn->comPort - 1]) ||
        !port.ConfigureCOMPort(uint32_t(conn->baudRate))) {
        return 1;
    }
    return 0;
}

int TransportRS232::OpenDevice(TarnConnection* conn, const char* devicePath) {
    Close(conn);
    m_XModem = new XModem();
    if (conn == nullptr || devicePath == nullptr) {
        return 1;
    }
    SerialCom& port = m_XModem->Port();
    if (!port.OpenPortPath(devicePath) || !port.ConfigureCOMPort(uint32_t(conn->baudRate))) {
        return 1;
    }
    return 0;
}

int TransportRS232::LastSystemError() const {
    return m_XModem ? m_XModem->Port().LastResult() : 0;
}

int TransportRS232::Close(TarnConnection*) {
    if (m_XModem != nullptr) {
        m_XModem->Port().ClosePort();
        delete m_XModem;
        m_XModem = nullptr;
    }
    return 0;
}

bool TransportRS232::WaitForReplySignal() {
    SerialCom& port = m_XModem->Port();
    const uint64_t start = plat::TickCountMs();
    int naks = 0;
    for (;;) {
        uint8_t byte;
        // Anything but NAK while the sensor works on the request is ignored.
        if (port.ReadByte(byte) && byte == xmodem::NAK && ++naks == 2) {
            return true;
        }
        // Checked after each read, so the wait can overrun the limit by the length of one read.
        if (plat::TickCountMs() - start > kReplySignalWaitMs) {
            return false;
        }
    }
}

int TransportRS232::SendReceive(TarnConnection*, const uint8_t* request, uint32_t requestLength,
                                uint8_t* reply, uint32_t* replyLength) {
    if (m_XModem == nullptr || !m_XModem->Port().IsOpen() || replyLength == nullptr) {
        return 0;
    }
    SerialCom& port = m_XModem->Port();
    // The in-out length is taken before it is zeroed; a failed exchange then reports 0 bytes.
    const uint32_t capacity = *replyLength;
    *replyLength = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        port.WriteByte(xmodem::NAK);
        port.WriteByte(xmodem::NAK);
        // A retry sends the whole request again, so the sensor can receive the same request twice
        // when just the reply was lost.
        if (m_XModem->Send(request, requestLength) >= kSuccessFloor && WaitForReplySignal()) {
            int received = m_XModem->Receive(reply, capacity);
            if (received >= kSuccessFloor) {
                // The stored bytes (whole blocks, the packet and its padding)
                // bound what the reply parser may look at.
                *replyLength = uint32_t(received);
                return 1;
            }
        }
        m_XModem->Purge();
    }
    return 0;
}

bool TransportRS232::GetLockName(TarnConnection*, char*, uint32_t* length) {
    if (length != nullptr) {
        *length = 0;
    }
    return false;
}

const char* TransportRS232::GetLastErrorText() const {
    return m_XModem ? m_XModem->Port().GetLastErrorText() : "";
}
