// An XModem line between this code and a program of the lrzsz package:
// two pseudo-terminal pairs joined by a relay thread that records the
// receiver's start request and can hold back CRC start requests (so a
// sender that would take CRC mode is moved to checksum mode).
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "transport/serial/XModem.h"

namespace serialtest {

class LrzszLine {
public:
    // dropCrcStart: 'C' bytes from our side never reach the program.
    explicit LrzszLine(bool dropCrcStart);
    ~LrzszLine();

    // Starts program (a path found in PATH) with args in folder, its
    // standard input and output on the line, its standard error in
    // folder/stderr.txt.
    void Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& folder);
    // Waits up to timeoutMs for the program to end; its exit code, or -1
    // when it had to be killed.
    int Wait(int timeoutMs);

    XModem& Ours() { return m_XModem; }
    // The first control byte each side sent (-1: none yet).
    int FirstFromUs() const { return m_FirstFromUs.load(); }
    int FirstFromProgram() const { return m_FirstFromProgram.load(); }

private:
    void Relay();

    XModem m_XModem;
    int m_OurMaster = -1, m_OurSlave = -1, m_TheirMaster = -1, m_TheirSlave = -1;
    bool m_DropCrcStart;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_FirstFromUs{-1}, m_FirstFromProgram{-1};
    std::thread m_Relay;
    int m_Pid = -1;
};

// Finds a program of lrzsz: the first of names present in PATH; "" if none.
std::string FindProgram(const std::vector<std::string>& names);

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace serialtest
