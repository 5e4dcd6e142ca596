// The serial port as the serial transports use it: exclusive open, the line
// settings and time-outs they need, and byte-wise reads and writes whose
// waiting comes from the port's time-out record (about 200 ms for a one-byte
// read that sees nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class SerialPort;
struct SerialLineSettings;
struct SerialTimeouts;
} // namespace plat

class SerialCom {
public:
    SerialCom();
    // Frees the last error text. Owners close the port before; one still
    // open is closed here rather than leaked.
    virtual ~SerialCom();
    SerialCom(const SerialCom&) = delete;
    SerialCom& operator=(const SerialCom&) = delete;

    // Opens the port ("COM3") exclusively for reading and writing. On failure
    // the last error text names the device path and the system error code.
    bool OpenPort(const char* portName);
    // The same for a terminal device named by its path ("/dev/ttyUSB0").
    bool OpenPortPath(const char* devicePath);
    // 8N1, binary, no flow control, DTR and RTS disabled, at baudRate; then
    // SetTimeouts(130). A failure closes the port.
    bool ConfigureCOMPort(uint32_t baudRate);
    // Read interval 100 ms, 100 ms per byte plus 100 ms for reads, 100 ms per
    // byte plus writeTotalConstant for writes. A failure to apply them closes
    // the port.
    bool SetTimeouts(uint32_t writeTotalConstant);
    // Closes the port if open; afterwards the object holds no port.
    void ClosePort();
    bool IsOpen() const { return m_Port != nullptr; }

    // Drives a line that is already open (the sensor's end of an emulated
    // line, a test's terminal). With owned, the object closes it like a port
    // it opened; otherwise ClosePort only lets go of it.
    void AttachPort(plat::SerialPort* port, bool owned);

    // One read of one byte. False when no byte came; a read that fails
    // outright also prints "\nTimeout".
    bool ReadByte(uint8_t& byte);
    // length bytes, one read per byte; up to 5 empty reads in the whole call.
    // With `report`, every 64 KiB are handed to the progress hook.
    bool ReadData(uint8_t* buffer, uint32_t length, bool report = false);
    // One byte, up to 40 attempts.
    bool WriteByte(uint8_t byte);
    // One write; true only when all length bytes went out. With `report`,
    // one write per 64 KiB, each handed to the progress hook.
    bool WriteData(const uint8_t* buffer, uint32_t length, bool report = false);

    // The system error code of the last port operation (0 when it worked).
    int LastResult() const { return m_LastResult; }

    const char* GetLastErrorText() const { return m_LastErrorText.get(); }

private:
    void SetLastError(const char* format, ...);
    // Keeps the port an open gave (null when it failed with error, on path).
    bool TakeOpenedPort(plat::SerialPort* port, const std::string& path, int error);

    // The port in use; m_OwnedPort holds it too when this object closes it.
    plat::SerialPort* m_Port = nullptr;
    std::unique_ptr<plat::SerialPort> m_OwnedPort;
    std::unique_ptr<plat::SerialLineSettings> m_LineSettings;
    std::unique_ptr<plat::SerialTimeouts> m_Timeouts;
    int32_t m_LastResult = 0;
    uint32_t m_Transferred = 0;
    std::unique_ptr<char[]> m_LastErrorText;
};
