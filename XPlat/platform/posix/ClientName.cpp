// XDClientName on Linux: the machine's /etc/environment, then the user's
// environment.
#include "platform/ClientName.h"

#include "platform/Files.h"

#include <cstdlib>

namespace plat {

namespace {

const char kVariable[] = "XDClientName";

std::string Trim(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return std::string();
    }
    size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// pam_env's syntax for that file: NAME=value, optionally "export NAME=...",
// the value optionally in single or double quotes; '#' starts a comment line.
bool ParseLine(const std::string& raw, std::string* value) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') {
        return false;
    }
    if (line.compare(0, 7, "export ") == 0) {
        line = Trim(line.substr(7));
    }
    const std::string key = std::string(kVariable) + "=";
    if (line.compare(0, key.size(), key) != 0) {
        return false;
    }
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    *value = v;
    return true;
}

} // namespace

std::string MachineEnvironmentFile() {
    const char* over = std::getenv("CORV_MACHINE_ENVIRONMENT_FILE");
    if (over != nullptr && *over != '\0') {
        return over;
    }
    return "/etc/environment";
}

bool ReadMachineClientName(std::string* value) {
    // Read whole in one go: every sensor opened reads this file, and a file
    // stream costs several times the system calls.
    std::string text;
    if (ReadFile(MachineEnvironmentFile(), text) != ReadResult::Ok) {
        return false;
    }
    bool found = false;
    // The last assignment wins, as when the file is applied line by line.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string v;
        if (ParseLine(text.substr(start, end - start), &v)) {
            *value = v;
            found = true;
        }
        start = end + 1;
    }
    return found;
}

bool ReadUserClientName(std::string* value) {
    const char* v = std::getenv(kVariable);
    if (v == nullptr) {
        return false;
    }
    *value = v;
    return true;
}

std::string LookupClientName() {
    std::string value;
    if (ReadMachineClientName(&value) || ReadUserClientName(&value)) {
        return value;
    }
    return ".";
}

} // namespace plat
