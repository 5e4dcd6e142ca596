// Pseudo-terminals: the sensor's end of an emulated serial line. The
// terminal side is published as <root>/serial/COMn, where SerialPort::Open
// finds it; the controlling side is driven as a SerialPort.
#pragma once

#include <memory>
#include <string>

#include "platform/SerialPort.h"

namespace plat {

class Pty {
public:
    // Opens a pseudo-terminal pair in raw mode (8N1, no echo, no
    // translation). With a non-empty port name ("COMn") it also links
    // <root>/serial/<name> to the terminal side, creating the folder and
    // replacing a link left behind by a dead emulator; an entry there that is
    // not a symbolic link is never replaced (EEXIST). Null with error = the
    // system error code on failure.
    static Pty* Create(const std::string& portName, int& error);

    // Removes the link (if it still points at this terminal) and closes both
    // sides.
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The controlling side, owned by the Pty.
    SerialPort& Controller() { return *m_Controller; }
    // The terminal side, owned by the Pty: the far end of a line kept
    // inside one process (no link).
    SerialPort& Terminal() { return *m_Terminal; }
    // The terminal side's device path (/dev/pts/N).
    const std::string& TerminalPath() const { return m_TerminalPath; }
    // The published link, empty when none was made.
    const std::string& LinkPath() const { return m_LinkPath; }

private:
    Pty() = default;
    std::unique_ptr<SerialPort> m_Controller;
    // Kept open so the controlling side never sees a hang-up between two
    // host sessions.
    std::unique_ptr<SerialPort> m_Terminal;
    std::string m_TerminalPath;
    std::string m_LinkPath;
};

} // namespace plat
