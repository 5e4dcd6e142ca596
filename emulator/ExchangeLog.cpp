// The exchange log file, appended one line at a time.
#include "ExchangeLog.h"

#include "platform/LocalFiles.h"

bool ExchangeLog::Open(const std::string& path) {
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (!plat::WriteWholeFile(path, {})) {
        return false;
    }
    m_Path = path;
    return true;
}

void ExchangeLog::Write(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_Mutex);
    if (!m_Path.empty()) {
        plat::AppendToFile(m_Path, line + "\n");
    }
}
