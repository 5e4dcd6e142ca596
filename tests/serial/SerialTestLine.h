// Test fixtures for the serial transports: a private device root per case and
// the far end of an emulated line (the controlling side of a pseudo-terminal
// published as <root>/serial/COMn), driven byte by byte by the test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "platform/Pty.h"

namespace serialtest {

// A fresh temporary folder in CORV_DEVICE_ROOT for the life of the object.
class TempRoot {
public:
    TempRoot();
    const std::string& Path() const { return m_Folder.Path(); }

private:
    corvtest::TempFolder m_Folder;
};

// The sensor's end of line "COMn" in the current device root.
class FarEnd {
public:
    explicit FarEnd(const std::string& portName);
    plat::SerialPort& Port() { return m_Pty->Controller(); }
    const std::string& TerminalPath() const { return m_Pty->TerminalPath(); }

    void Write(const std::vector<uint8_t>& bytes);
    void Write(uint8_t byte) { Write(std::vector<uint8_t>{byte}); }
    // Up to n bytes, waiting at most timeoutMs for all of them.
    std::vector<uint8_t> Read(size_t n, int timeoutMs);
    // Everything that arrives until the line has been quiet for quietMs.
    std::vector<uint8_t> ReadUntilQuiet(int quietMs);

private:
    std::unique_ptr<plat::Pty> m_Pty;
};

// Bytes as readable text for failure messages ("01 02 1a").
std::string Hex(const std::vector<uint8_t>& bytes);

} // namespace serialtest
