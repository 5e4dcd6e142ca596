// Private device roots and the scripted far end of an emulated serial line.
#include "SerialTestLine.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace serialtest {

TempRoot::TempRoot() : m_Folder("/tmp/corv-serial-XXXXXX") {
    setenv("CORV_DEVICE_ROOT", m_Folder.Path().c_str(), 1);
}

FarEnd::FarEnd(const std::string& portName) {
    int error = 0;
    m_Pty.reset(plat::Pty::Create(portName, error));
    if (!m_Pty) {
        throw std::runtime_error("pseudo-terminal: error " + std::to_string(error));
    }
}

// The far end's own time-outs apply only to its own calls: a test may also
// drive the same line through a SerialCom, whose record must stay in force.
void FarEnd::Write(const std::vector<uint8_t>& bytes) {
    plat::SerialTimeouts saved, t;
    Port().GetTimeouts(saved);
    t.writeTotalConstant = 5000;
    Port().SetTimeouts(t);
    uint32_t put = 0;
    int r = Port().Write(bytes.data(), uint32_t(bytes.size()), put);
    Port().SetTimeouts(saved);
    if (r != 0 || put != bytes.size()) {
        throw std::runtime_error("far end write failed");
    }
}

std::vector<uint8_t> FarEnd::Read(size_t n, int timeoutMs) {
    plat::SerialTimeouts saved, t;
    Port().GetTimeouts(saved);
    t.readTotalConstant = uint32_t(timeoutMs);
    Port().SetTimeouts(t);
    std::vector<uint8_t> bytes(n);
    uint32_t got = 0;
    if (Port().Read(bytes.data(), uint32_t(n), got) != 0) {
        got = 0;
    }
    Port().SetTimeouts(saved);
    bytes.resize(got);
    return bytes;
}

std::vector<uint8_t> FarEnd::ReadUntilQuiet(int quietMs) {
    std::vector<uint8_t> all;
    for (;;) {
        std::vector<uint8_t> some = Read(4096, quietMs);
        if (some.empty()) {
            return all;
        }
        all.insert(all.end(), some.begin(), some.end());
    }
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02x ", v);
        s += b;
    }
    return s;
}

} // namespace serialtest
