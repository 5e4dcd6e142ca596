// Option table and parsing of CorvCtl.
#include "CtlOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Whole-text decimal number within [low, high].
bool ParseNumber(const char* text, long low, long high, long* out) {
    if (!text || !*text) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

bool ApplyIndex(CtlOptions& options, const char* value) {
    long index = 0;
    if (!ParseNumber(value, 0, INT32_MAX, &index)) {
        return false;
    }
    options.index = static_cast<int32_t>(index);
    return true;
}

const CtlOptionSpec* FindOption(const char* name) {
    for (const CtlOptionSpec* spec = kCtlOptions; spec->name; ++spec) {
        if (std::strcmp(spec->name, name) == 0) {
            return spec;
        }
    }
    return nullptr;
}

} // namespace

const CtlOptionSpec kCtlOptions[] = {
    {"--index", "N", "sensor index among the sensors found (default 0)", ApplyIndex},
    {nullptr, nullptr, nullptr, nullptr},
};

bool ParseCtlOptions(int argc, char** argv, CtlOptions* options, std::vector<std::string>* words,
                     std::string* error) {
    int at = 1;
    while (at < argc && std::strncmp(argv[at], "--", 2) == 0 &&
           std::strcmp(argv[at], "--help") != 0) {
        const CtlOptionSpec* spec = FindOption(argv[at]);
        if (!spec) {
            *error = std::string("unknown option ") + argv[at];
            return false;
        }
        const char* value = nullptr;
        if (spec->valueName) {
            if (at + 1 >= argc) {
                *error = std::string("option ") + spec->name + " needs a value " + spec->valueName;
                return false;
            }
            value = argv[++at];
        }
        if (!spec->apply(*options, value)) {
            *error = std::string("bad value for ") + spec->name + ": " + (value ? value : "");
            return false;
        }
        ++at;
    }
    words->assign(argv + at, argv + argc);
    return true;
}

TarnConnection ConnectionFor(const CtlOptions& options) {
    TarnConnection conn;
    std::memset(&conn, 0, sizeof conn);
    conn.deviceIndex = options.index;
    return conn;
}
