#include "PathNames.h"

#include <cstdio>

std::string ListedEntryName(const char* bytes, int32_t length) {
    if (!bytes || length <= 0)
        return std::string();
    std::string name(bytes, std::size_t(length));
    if (name.back() == '\0')
        name.pop_back();
    return name;
}

bool IsSafeNameComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= kMaxNameComponentBytes &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool IsSafeRelativePath(const std::string& path) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        if (!IsSafeNameComponent(path.substr(start, slash - start)))
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

std::string PrintableName(const std::string& name, std::size_t maxBytes) {
    std::string out;
    for (std::size_t i = 0; i < name.size() && i < maxBytes; ++i) {
        const char c = name[i];
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
            out += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    if (name.size() > maxBytes)
        out += "... (" + std::to_string(name.size()) + " bytes)";
    return out;
}

std::string QuotedName(const std::string& name, std::size_t maxBytes) {
    return "\"" + PrintableName(name, maxBytes) + "\"";
}
