// Serial ports: exclusive open of "COMn", the line settings record, the
// port time-out record and byte I/O bounded by those time-outs. The same
// object also drives the controlling side of a pseudo-terminal (see Pty.h),
// so the sensor emulator can speak the serial framings with the host's code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The line settings record, read from a port, changed and written back.
// Fields that the platform cannot express are kept as read.
struct SerialLineSettings {
    uint32_t baudRate = 0;
    uint8_t byteSize = 8;         // 5..8
    uint8_t parity = 0;           // 0 none, 1 odd, 2 even
    uint8_t stopBits = 0;         // 0 one, 2 two
    bool binary = true;           // no input/output translation of bytes
    bool parityCheck = false;     // check parity of received bytes
    bool outxCtsFlow = false;     // hold output while CTS is low
    bool outxDsrFlow = false;     // hold output while DSR is low
    uint8_t dtrControl = 0;       // 0 disabled (DTR low), 1 enabled (DTR high)
    bool dsrSensitivity = false;  // drop input while DSR is low
    bool txContinueOnXoff = true; // keep sending after XOFF was sent
    bool outX = false;            // XON/XOFF output flow control
    bool inX = false;             // XON/XOFF input flow control
    bool errorCharReplace = false;
    bool discardNull = false; // drop received zero bytes
    uint8_t rtsControl = 0;   // 0 disabled (RTS low), 1 enabled, 2 handshake
    bool abortOnError = false;
};

// The port time-out record, all in milliseconds. Reads end when the length
// has arrived, when readTotalMultiplier * length + readTotalConstant has
// passed, or when more than readInterval passes between two bytes (0 = no
// interval limit); the total limit does not apply when both its terms are 0.
// Writes end after writeTotalMultiplier * length + writeTotalConstant.
// readInterval = kReadAvailableOnly with both total terms 0 makes a read
// return at once with the bytes already received.
constexpr uint32_t kReadAvailableOnly = 0xFFFFFFFFu;
struct SerialTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

// Why opening a port failed, from the system error code the open gave.
enum class PortOpenProblem {
    None,         // 0: it opened
    Busy,         // another program holds it
    Missing,      // no such device
    NotATerminal, // the path is not a serial line
    NoPermission, // this user may not open it
    Other,
};
PortOpenProblem ClassifyPortOpenError(int error);

class SerialPort {
public:
    // The platform half's own state of an open line. Only that half can make
    // one; code that opens its own lines on POSIX (pseudo-terminal pairs in
    // tests) hands them over through posix/SerialDescriptor.h.
    struct Native;
    explicit SerialPort(std::unique_ptr<Native> native);

    // Opens port "COMn" (n >= 1) for exclusive reading and writing: the
    // device <root>/serial/COMn when that entry exists, else /dev/ttyS<n-1>;
    // existing devices only. Sets path to the device path tried. Returns the
    // port, or null with error = the system error code (EBUSY when another
    // holder has it, ENOENT for a name that is not COMn).
    static SerialPort* Open(const std::string& name, std::string& path, int& error);

    // Opens the terminal device at devicePath (/dev/ttyUSB0, a
    // /dev/serial/by-id/ link) the same way: exclusive, existing devices
    // only. Null with error = the system error code; ENOTTY when the path
    // is not a terminal, EBUSY when another holder has it.
    static SerialPort* OpenPath(const std::string& devicePath, int& error);

    // Gives up exclusivity and closes the device.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Reads the line settings of the device. 0 or the system error code.
    int GetLineSettings(SerialLineSettings& settings) const;
    // Applies the line settings (raw bytes, no translation) and the DTR/RTS
    // levels, where the device has modem lines. 0 or the system error code
    // (EINVAL for a baud rate the device cannot take).
    int SetLineSettings(const SerialLineSettings& settings);

    // The time-out record in force (all zero after open). 0.
    int GetTimeouts(SerialTimeouts& timeouts) const;
    // Sets the time-out record for the following reads and writes. 0.
    int SetTimeouts(const SerialTimeouts& timeouts);

    // Reads up to length bytes within the read time-outs; transferred is the
    // count that arrived (0 when the time-out passed first). 0 on success
    // (also for a short count), else the system error code (EIO when the
    // other end of the line is gone).
    int Read(void* buffer, uint32_t length, uint32_t& transferred);
    // Writes up to length bytes within the write time-outs; transferred is
    // the count written. 0 on success (also for a short count), else the
    // system error code.
    int Write(const void* buffer, uint32_t length, uint32_t& transferred);

    // Discards bytes received and not yet read, and bytes written and not
    // yet sent. 0 or the system error code.
    int Purge();

    // Waits up to timeoutMs (negative: no limit) until one of the ports has
    // bytes to read. Bit i of the result stands for ports[i]; 0 on time-out,
    // -1 on failure.
    static int WaitReadable(SerialPort* const* ports, int count, int timeoutMs);

private:
    std::unique_ptr<Native> m_Native;
    SerialTimeouts m_Timeouts;
    // Bytes the device delivered ahead of the caller's reads, so byte-wise
    // reads cost no system call each.
    std::vector<uint8_t> m_ReadAhead;
    size_t m_ReadPos = 0;
};

} // namespace plat
