// The serial port: exclusive open, line settings, time-outs and byte I/O.
#include "transport/serial/SerialCom.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/SerialPort.h"
#include "transport/TransferProgress.h"

namespace {
constexpr size_t kErrorTextSize = 255;
constexpr uint32_t kConfiguredWriteConstant = 130;
constexpr int kReadAllowances = 5;
constexpr int kWriteAttempts = 40;
} // namespace

SerialCom::SerialCom()
    : m_LineSettings(std::make_unique<plat::SerialLineSettings>()),
      m_Timeouts(std::make_unique<plat::SerialTimeouts>()),
      m_LastErrorText(std::make_unique<char[]>(kErrorTextSize + 1)) {}

SerialCom::~SerialCom() {
    ClosePort();
}

void SerialCom::SetLastError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 255 characters plus the terminator.
    std::vsnprintf(m_LastErrorText.get(), kErrorTextSize + 1, format, args);
    va_end(args);
}

bool SerialCom::OpenPort(const char* portName) {
    ClosePort();
    std::string path;
    int error = 0;
    plat::SerialPort* port = plat::SerialPort::Open(portName ? portName : "", path, error);
    return TakeOpenedPort(port, path, error);
}

bool SerialCom::OpenPortPath(const char* devicePath) {
    ClosePort();
    const std::string path = devicePath ? devicePath : "";
    int error = 0;
    plat::SerialPort* port = plat::SerialPort::OpenPath(path, error);
    return TakeOpenedPort(port, path, error);
}

// Takes ownership of the port; null means the open failed. The error code is kept in either case,
// so LastResult describes the latest open.
bool SerialCom::TakeOpenedPort(plat::SerialPort* port, const std::string& path, int error) {
    m_OwnedPort.reset(port);
    m_Port = m_OwnedPort.get();
    m_LastResult = error;
    if (m_Port == nullptr) {
        SetLastError("OpenPort Failed for port (%s) with error code (%d)", path.c_str(), error);
        return false;
    }
    return true;
}

// A borrowed port (owned false) is used but not deleted by ClosePort. The port passed in must not
// be the one this object already owns, since ClosePort deletes that one first.
void SerialCom::AttachPort(plat::SerialPort* port, bool owned) {
    ClosePort();
    if (owned) {
        m_OwnedPort.reset(port);
    }
    m_Port = port;
}

// Leaves m_LastResult and the error text alone, so the reason for a failure can still be read
// after the port is closed.
void SerialCom::ClosePort() {
    m_Port = nullptr;
    m_OwnedPort.reset();
}

bool SerialCom::ConfigureCOMPort(uint32_t baudRate) {
    // The current settings are read first so that fields not set below keep their values. Without
    // a port the result is EBADF.
    m_LastResult = m_Port ? m_Port->GetLineSettings(*m_LineSettings) : EBADF;
    if (m_LastResult != 0) {
        SetLastError("ConfigureCOMPort Failed, GetCommState returned error code (%d)",
                     int(m_LastResult));
        ClosePort();
        return false;
    }
    plat::SerialLineSettings& s = *m_LineSettings;
    s.baudRate = baudRate;
    s.byteSize = 8;
    s.parity = 0;
    s.parityCheck = false;
    s.stopBits = 0;
    s.binary = true;
    s.outxCtsFlow = false;
    s.outxDsrFlow = false;
    s.dtrControl = 0;
    s.dsrSensitivity = false;
    // With outX and inX off, the byte values 0x11 and 0x13 pass as data, and discardNull off keeps
    // zero bytes; binary packets need both.
    s.outX = false;
    s.inX = false;
    s.discardNull = false;
    s.rtsControl = 0;
    s.abortOnError = false;
    m_LastResult = m_Port->SetLineSettings(s);
    if (m_LastResult != 0) {
        SetLastError("ConfigureCOMPort Failed, SetCommState returned error code (%d)",
                     int(m_LastResult));
        ClosePort();
        return false;
    }
    // A caller that wants another write constant has to set it after this call.
    return SetTimeouts(kConfiguredWriteConstant);
}

bool SerialCom::SetTimeouts(uint32_t writeTotalConstant) {
    if (m_Port == nullptr) {
        m_LastResult = EBADF;
        return false;
    }
    m_LastResult = m_Port->GetTimeouts(*m_Timeouts);
    if (m_LastResult != 0) {
        return false;
    }
    // Read as Win32 COMMTIMEOUTS, a total is multiplier times bytes plus constant: a one-byte read
    // waits up to 100 + 100 = 200 ms, and a 4-byte write with constant 100 up to 500 ms.
    m_Timeouts->readInterval = 100;
    m_Timeouts->readTotalMultiplier = 100;
    m_Timeouts->readTotalConstant = 100;
    m_Timeouts->writeTotalMultiplier = 100;
    m_Timeouts->writeTotalConstant = writeTotalConstant;
    m_LastResult = m_Port->SetTimeouts(*m_Timeouts);
    if (m_LastResult != 0) {
        ClosePort();
        return false;
    }
    return true;
}

bool SerialCom::ReadByte(uint8_t& byte) {
    m_Transferred = 0;
    m_LastResult = m_Port ? m_Port->Read(&byte, 1, m_Transferred) : EBADF;
    if (m_LastResult != 0) {
        std::printf("\nTimeout");
        return false;
    }
    // False with m_LastResult 0 means the line was silent; a nonzero result means the read itself
    // failed.
    return m_Transferred == 1;
}

bool SerialCom::ReadData(uint8_t* buffer, uint32_t length, bool report) {
    // The allowance covers the whole call and is not refilled when a byte arrives: four empty
    // reads are tolerated, wherever they fall, and the fifth ends the call.
    int allowances = kReadAllowances;
    uint32_t got = 0;
    while (got < length) {
        uint8_t byte;
        m_Transferred = 0;
        m_LastResult = m_Port ? m_Port->Read(&byte, 1, m_Transferred) : EBADF;
        if (m_LastResult != 0) {
            std::printf("\nTimeout");
            return false;
        }
        if (m_Transferred == 1) {
            buffer[got++] = byte;
            // Reports at each full chunk and at the end: 70000 bytes report at 65536 and 70000. A
            // length of 0 skips the loop, returning true without a report.
            if (report && (got % kProgressChunkBytes == 0 || got == length)) {
                ReportTransfer(TarnTransferDirection::Receiving, got, length);
            }
        } else if (--allowances == 0) {
            return false;
        }
    }
    return true;
}

bool SerialCom::WriteByte(uint8_t byte) {
    // Errors and writes that take no byte are both retried, up to 40 tries in all.
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        m_Transferred = 0;
        m_LastResult = m_Port ? m_Port->Write(&byte, 1, m_Transferred) : EBADF;
        if (m_LastResult == 0 && m_Transferred == 1) {
            return true;
        }
    }
    return false;
}

bool SerialCom::WriteData(const uint8_t* buffer, uint32_t length, bool report) {
    // Without reports the buffer goes out in one write, and a short write counts as failure;
    // unlike WriteByte, nothing is retried.
    if (!report) {
        m_Transferred = 0;
        m_LastResult = m_Port ? m_Port->Write(buffer, length, m_Transferred) : EBADF;
        return m_LastResult == 0 && m_Transferred == length;
    }
    uint32_t done = 0;
    // 150000 bytes go out as 65536, 65536 and 18928. The body runs at least once, so a length of 0
    // still makes one empty write and one report of 0 of 0.
    do {
        const uint32_t piece =
            length - done > kProgressChunkBytes ? kProgressChunkBytes : length - done;
        // Restarted for each piece, so after the call it holds the last piece's count and not the
        // total.
        m_Transferred = 0;
        m_LastResult = m_Port ? m_Port->Write(buffer + done, piece, m_Transferred) : EBADF;
        if (m_LastResult != 0 || m_Transferred != piece) {
            return false;
        }
        done += piece;
        ReportTransfer(TarnTransferDirection::Sending, done, length);
    } while (done < length);
    return true;
}
