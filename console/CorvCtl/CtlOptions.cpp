// Option table and parsing of CorvCtl.
#include "CtlOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// Whole-text decimal number within [low, high].
bool ParseNumber(const char* text, long long low, long long high, long long* out) {
    if (!text || !*text || *text == ' ' || *text == '+') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

bool Refuse(std::string* error, const char* option, const char* value, const std::string& why) {
    *error = std::string(option) + " " + value + ": " + why;
    return false;
}

bool ApplyIndex(CtlOptions& options, const char* value, std::string* error) {
    long long index = 0;
    if (!ParseNumber(value, 0, INT32_MAX, &index)) {
        return Refuse(error, "--index", value, "not a sensor index (0, 1, 2, ...)");
    }
    options.index = static_cast<int32_t>(index);
    options.selection = CtlSelection::Index;
    return true;
}

bool ApplySerialNumber(CtlOptions& options, const char* value, std::string* error) {
    long long serial = 0;
    if (!ParseNumber(value, 0, UINT32_MAX, &serial)) {
        return Refuse(error, "--serial-number", value, "not a serial number");
    }
    options.serialNumber = static_cast<uint32_t>(serial);
    options.selection = CtlSelection::Serial;
    return true;
}

bool ApplyPath(CtlOptions& options, const char* value, std::string* error) {
    if (!*value) {
        *error = "--path needs the interface or pipe path that CorvCtl list prints";
        return false;
    }
    options.path = value;
    options.selection = CtlSelection::Path;
    return true;
}

bool ApplyCom(CtlOptions& options, const char* value, std::string* error) {
    long long port = 0;
    if (!ParseNumber(value, 1, INT32_MAX, &port)) {
        return Refuse(error, "--com", value, "not a COM port number (1, 2, ...)");
    }
    options.comPort = static_cast<int32_t>(port);
    options.selection = CtlSelection::SerialLine;
    return true;
}

bool ApplyPort(CtlOptions& options, const char* value, std::string* error) {
    if (!*value) {
        *error = "--port needs the serial line's device path (/dev/ttyUSB0, ...)";
        return false;
    }
    options.portPath = value;
    options.selection = CtlSelection::SerialLine;
    return true;
}

bool ApplyBaud(CtlOptions& options, const char* value, std::string* error) {
    long long baud = 0;
    if (!ParseNumber(value, 1, UINT32_MAX, &baud) || !IsSensorBaudRate(static_cast<long>(baud))) {
        return Refuse(error, "--baud", value,
                      std::string("not a baud rate the sensor supports (") + kBaudRatesText + ")");
    }
    options.baudRate = static_cast<uint32_t>(baud);
    return true;
}

bool ApplyFramed(CtlOptions& options, const char*, std::string*) {
    options.framed = true;
    return true;
}

bool ApplyAll(CtlOptions& options, const char*, std::string*) {
    options.selection = CtlSelection::All;
    return true;
}

bool ApplyJson(CtlOptions& options, const char*, std::string*) {
    options.json = true;
    return true;
}

bool ApplyQuiet(CtlOptions& options, const char*, std::string*) {
    options.quiet = true;
    return true;
}

bool ApplyVerbose(CtlOptions& options, const char*, std::string*) {
    options.verbose = true;
    return true;
}

// The options that choose the sensor; exactly one may be given.
bool IsSelection(const std::string& name) {
    return name == "--index" || name == "--serial-number" || name == "--path" || name == "--port" ||
           name == "--com" || name == "--all";
}

// Combinations that no single option row can judge.
bool CheckCombination(const CtlOptions& options, const std::set<std::string>& given,
                      std::string* error) {
    if (options.selection == CtlSelection::SerialLine && options.baudRate == 0) {
        *error = std::string(given.count("--port") ? "--port" : "--com") + " needs --baud B";
        return false;
    }
    if (options.selection != CtlSelection::SerialLine &&
        (given.count("--baud") || given.count("--nx"))) {
        *error = std::string(given.count("--baud") ? "--baud" : "--nx") +
                 " applies to a serial line: give --port PATH or --com N";
        return false;
    }
    return true;
}

const CtlOptionSpec* FindOption(const std::string& name) {
    for (const CtlOptionSpec* option = kCtlOptions; option->name; ++option) {
        if (name == option->name) {
            return option;
        }
    }
    return nullptr;
}

} // namespace

const char kBaudRatesText[] = "2400, 9600, 19200, 38400, 57600, 115200";

bool IsSensorBaudRate(long baud) {
    return baud == 2400 || baud == 9600 || baud == 19200 || baud == 38400 || baud == 57600 ||
           baud == 115200;
}

const CtlOptionSpec kCtlOptions[] = {
    {"--index", "N", "the sensor at index N among the sensors found (default 0)", ApplyIndex},
    {"--serial-number", "N", "the sensor whose serial number is N (as list shows it)",
     ApplySerialNumber},
    {"--path", "PATH", "the sensor whose interface or pipe path is PATH (as list shows it)",
     ApplyPath},
    {"--port", "PATH",
     "a serial line by its device path (/dev/ttyUSB0, /dev/serial/by-id/...), with --baud",
     ApplyPort},
    {"--com", "N", "serial line COMN, with --baud", ApplyCom},
    {"--baud", "B", "baud rate of the serial line: 2400, 9600, 19200, 38400, 57600 or 115200",
     ApplyBaud},
    {"--nx", nullptr, "the serial line uses length-prefixed framing instead of XModem",
     ApplyFramed},
    {"--all", nullptr, "every sensor list finds, at the same time (not serial lines)", ApplyAll},
    {"--json", nullptr, "one JSON document on standard output (also for a failure)", ApplyJson},
    {"--quiet", nullptr, "no progress display on standard error", ApplyQuiet},
    {"--verbose", nullptr, "each exchange with the sensor on standard error (also -v)",
     ApplyVerbose},
    {nullptr, nullptr, nullptr, nullptr},
};

bool ParseCtlOptions(int argc, char** argv, CtlOptions* options, std::vector<std::string>* words,
                     std::string* error) {
    std::set<std::string> given;
    std::string selection;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string word = argv[at];
        if (word == "-v") {
            options->verbose = true;
            continue;
        }
        if (word.rfind("--", 0) != 0 || word == "--help" || word == "--version") {
            break;
        }
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const CtlOptionSpec* option = FindOption(name);
        if (!option) {
            *error = "unknown option " + name;
            return false;
        }
        std::string value;
        if (!option->valueName) {
            if (equals != std::string::npos) {
                *error = "option " + name + " takes no value";
                return false;
            }
        } else if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (at + 1 < argc) {
            value = argv[++at];
        } else {
            *error = "option " + name + " needs a value " + option->valueName;
            return false;
        }
        if (!given.insert(name).second) {
            *error = "option " + name + " is given twice";
            return false;
        }
        if (IsSelection(name)) {
            const bool lines = (selection == "--port" && name == "--com") ||
                               (selection == "--com" && name == "--port");
            if (lines) {
                *error = "give either --com N or --port PATH, not both";
                return false;
            }
            if (!selection.empty()) {
                *error = "give one of --index, --serial-number, --path, --port/--com and --all, "
                         "not both " +
                         selection + " and " + name;
                return false;
            }
            selection = name;
        }
        if (!option->apply(*options, value.c_str(), error)) {
            return false;
        }
    }
    words->assign(argv + at, argv + argc);
    return CheckCombination(*options, given, error);
}

SensorChoice DirectChoice(const CtlOptions& options) {
    SensorChoice choice;
    switch (options.selection) {
    case CtlSelection::Index:
        choice.index = options.index;
        break;
    case CtlSelection::Path:
        choice.path = options.path;
        break;
    case CtlSelection::SerialLine:
        choice.comPort = options.comPort;
        choice.portPath = options.portPath;
        choice.baudRate = options.baudRate;
        choice.framed = options.framed;
        break;
    default:
        break;
    }
    return choice;
}
