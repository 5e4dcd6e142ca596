// Lexical half of path handling: no host access, so every escape attempt
// written as ".." is stopped here before a host path is ever built.
#include "firmware/SensorPath.h"

namespace {

bool ValidComponent(const std::string& c) {
    if (c.size() > 255)
        return false;
    // Reading each byte as unsigned char lets bytes from 0x80 up, such as UTF-8 text, pass; as
    // signed values they would be negative and fail the 0x20 test.
    for (unsigned char ch : c)
        if (ch < 0x20 || ch == ':' || ch == 0x7F)
            return false;
    return true;
}

unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

} // namespace

// Works through the name with parts as a stack. With cwd {"a","b"}, "../c" pops "b" and pushes
// "c", giving {"a","c"}, while "/../c" starts from an empty stack and is refused at its "..".
bool ParseSensorPath(const std::string& raw, const SensorParts& cwd, SensorParts& out) {
    std::string name = raw.substr(0, raw.find('\0'));
    size_t pos = 0;
    bool absolute = false;
    if (name.size() >= 2 && name[1] == ':') {
        if (name[0] != 'A' && name[0] != 'a')
            return false;
        pos = 2;
        // A bare drive means the root, whereas "A:x" has no separator after the colon and stays
        // relative to cwd.
        if (name.size() == 2)
            absolute = true;
    }
    if (pos < name.size() && (name[pos] == '/' || name[pos] == '\\'))
        absolute = true;

    SensorParts parts = absolute ? SensorParts{} : cwd;
    while (pos <= name.size()) {
        size_t end = name.find_first_of("/\\", pos);
        if (end == std::string::npos)
            end = name.size();
        std::string c = name.substr(pos, end - pos);
        pos = end + 1;
        if (c.empty() || c == ".")
            continue;
        if (c == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
            continue;
        }
        if (!ValidComponent(c))
            return false;
        parts.push_back(c);
    }
    // out is assigned only on success, so a refused name leaves it untouched; parts is a separate
    // copy, so cwd and out may be the same object.
    out = parts;
    return true;
}

std::string FormatSensorPath(const SensorParts& parts) {
    std::string text = "A:";
    if (parts.empty())
        return text + "/";
    for (const std::string& p : parts)
        text += "/" + p;
    return text;
}

bool SensorNameEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
