// The exchange log file, appended one line at a time.
#include "ExchangeLog.h"

#include "platform/Files.h"

bool ExchangeLog::Open(const std::string& path) {
    std::lock_guard<std::mutex> hold(m_Mutex);
    // Writing zero bytes in Replace mode both empties the file and proves it writable; m_Path
    // changes only after that succeeds.
    if (!plat::WriteFile(path, nullptr, 0, {plat::WriteMode::Replace, 0600})) {
        return false;
    }
    m_Path = path;
    return true;
}

void ExchangeLog::Write(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_Mutex);
    // Without an opened log, lines are dropped silently.
    if (!m_Path.empty()) {
        const std::string text = line + "\n";
        plat::WriteFile(m_Path, text.data(), text.size(), {plat::WriteMode::Append, 0600});
    }
}
