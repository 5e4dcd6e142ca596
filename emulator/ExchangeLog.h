// The emulator's exchange log (--log FILE): one line per exchange, so tests
// can prove what reached the sensor and that nothing did. Thread-safe.
#pragma once

#include <mutex>
#include <string>

class ExchangeLog {
public:
    // Starts logging to path (the file is emptied). False when it cannot be
    // written.
    bool Open(const std::string& path);
    bool IsOpen() const { return !m_Path.empty(); }
    // Appends one line (a '\n' is added).
    void Write(const std::string& line);

private:
    std::mutex m_Mutex;
    std::string m_Path;
};
