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

bool ApplyCom(CtlOptions& options, const char* value) {
    long port = 0;
    if (!ParseNumber(value, 1, INT32_MAX, &port)) {
        return false;
    }
    options.comPort = static_cast<int32_t>(port);
    return true;
}

// 0 and 255 would not select a serial line at all; the top 4 bits may carry
// flags, which the framed variant masks off.
bool ApplyBaud(CtlOptions& options, const char* value) {
    long baud = 0;
    if (!ParseNumber(value, 1, 0xFFFFFFFFL, &baud) || baud == 255) {
        return false;
    }
    options.baudRate = static_cast<uint32_t>(baud);
    return true;
}

bool ApplyFramed(CtlOptions& options, const char*) {
    options.framed = true;
    return true;
}

bool ApplyPort(CtlOptions& options, const char* value) {
    if (!value || !*value) {
        return false;
    }
    options.portPath = value;
    return true;
}

bool ApplyJson(CtlOptions& options, const char*) {
    options.json = true;
    return true;
}

bool ApplyQuiet(CtlOptions& options, const char*) {
    options.quiet = true;
    return true;
}

// Combinations that no single option row can judge.
bool CheckCombination(const CtlOptions& options, std::string* error) {
    if (!options.portPath.empty() && options.comPort != 0) {
        *error = "give either --com N or --port PATH, not both";
        return false;
    }
    if ((!options.portPath.empty() || options.comPort != 0) && options.baudRate == 0) {
        *error = std::string(options.portPath.empty() ? "--com" : "--port") + " needs --baud B";
        return false;
    }
    return true;
}

const CtlOptionSpec* FindOption(const char* name) {
    for (const CtlOptionSpec* option = kCtlOptions; option->name; ++option) {
        if (std::strcmp(option->name, name) == 0) {
            return option;
        }
    }
    return nullptr;
}

} // namespace

const CtlOptionSpec kCtlOptions[] = {
    {"--index", "N", "sensor index among the sensors found (default 0)", ApplyIndex},
    {"--com", "N", "serial line COMN instead of USB or the device service (with --baud)", ApplyCom},
    {"--baud", "B", "baud rate of the serial line", ApplyBaud},
    {"--port", "PATH",
     "serial line by its device path (/dev/ttyUSB0, /dev/serial/by-id/...) instead of --com",
     ApplyPort},
    {"--nx", nullptr, "serial line uses length-prefixed framing instead of XModem", ApplyFramed},
    {"--json", nullptr, "info, list, ls: one JSON document on standard output", ApplyJson},
    {"--quiet", nullptr, "no progress display on standard error", ApplyQuiet},
    {nullptr, nullptr, nullptr, nullptr},
};

bool ParseCtlOptions(int argc, char** argv, CtlOptions* options, std::vector<std::string>* words,
                     std::string* error) {
    int at = 1;
    while (at < argc && std::strncmp(argv[at], "--", 2) == 0 &&
           std::strcmp(argv[at], "--help") != 0 && std::strcmp(argv[at], "--version") != 0) {
        const CtlOptionSpec* option = FindOption(argv[at]);
        if (!option) {
            *error = std::string("unknown option ") + argv[at];
            return false;
        }
        const char* value = nullptr;
        if (option->valueName) {
            if (at + 1 >= argc) {
                *error =
                    std::string("option ") + option->name + " needs a value " + option->valueName;
                return false;
            }
            value = argv[++at];
        }
        if (!option->apply(*options, value)) {
            *error = std::string("bad value for ") + option->name + ": " + (value ? value : "");
            return false;
        }
        ++at;
    }
    words->assign(argv + at, argv + argc);
    return CheckCombination(*options, error);
}

TarnConnection ConnectionFor(const CtlOptions& options) {
    TarnConnection conn;
    std::memset(&conn, 0, sizeof conn);
    conn.deviceIndex = options.index;
    conn.comPort = options.comPort;
    conn.baudRate = static_cast<int32_t>(options.baudRate);
    conn.firstHandle = static_cast<int32_t>(options.framed ? TARN_SERIAL_VARIANT_NX : 0);
    return conn;
}
