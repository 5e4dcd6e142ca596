// CorvCtl config: the sensor's configuration as the configuration core reads
// it, and config set, which changes the baud rate, extractor and default
// timeout through the core's save and reads the result back.
#include "CtlCommands.h"

#include "ConfigContext.h"
#include "CtlAll.h"
#include "CtlJson.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "SensorConfig.h"
#include "StatusText.h"
#include "TextUtil.h"
#include "platform/DeviceRoot.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kBaudUnit = 2400; // the settings document keeps the rate in these

// What config set was asked to change; -1 for a key not given.
struct ConfigRequest {
    bool dryRun = false;
    long baud = -1;
    int extractor = -1;
    long timeout = -1;
};

bool WholeNumber(const std::string& text, long low, long high, long* out) {
    if (text.empty() || text.size() > 10 || text[0] == '+' || text[0] == '-' || text[0] == ' ') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = value;
    return true;
}

// The pairs of config set; empty when they are fit, else what is wrong.
std::string ParseRequest(const std::vector<std::string>& args, ConfigRequest* request) {
    bool any = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--dry-run") {
            if (request->dryRun) {
                return "config set: --dry-run is given twice";
            }
            request->dryRun = true;
            continue;
        }
        const size_t equals = arg.find('=');
        if (equals == std::string::npos || equals == 0) {
            return "config set: '" + arg + "' is not KEY=VALUE (keys: baud, extractor, timeout)";
        }
        const std::string key = arg.substr(0, equals);
        const std::string value = arg.substr(equals + 1);
        const bool repeated = (key == "baud" && request->baud >= 0) ||
                              (key == "extractor" && request->extractor >= 0) ||
                              (key == "timeout" && request->timeout >= 0);
        if (repeated) {
            return "config set: " + key + " is given twice";
        }
        if (key == "baud") {
            if (!WholeNumber(value, 1, 115200, &request->baud) ||
                !IsSensorBaudRate(request->baud)) {
                request->baud = -1;
                return "config set: baud=" + value + ": not a baud rate the sensor supports (" +
                       kBaudRatesText + ")";
            }
        } else if (key == "extractor") {
            if (value != "on" && value != "off") {
                return "config set: extractor=" + value + ": give on or off";
            }
            request->extractor = value == "on" ? 1 : 0;
        } else if (key == "timeout") {
            if (!WholeNumber(value, 0, 65535, &request->timeout)) {
                request->timeout = -1;
                return "config set: timeout=" + value +
                       ": give a whole number from 0 to 65535 (0 means no timeout)";
            }
        } else {
            return "config set: unknown key '" + key + "' (keys: baud, extractor, timeout)";
        }
        any = true;
    }
    if (!any) {
        return "config set needs KEY=VALUE: baud=B, extractor=on|off, timeout=T";
    }
    return "";
}

std::string ArgsProblem(const std::vector<std::string>& args, ConfigRequest* request) {
    if (args.empty()) {
        return "";
    }
    if (args[0] != "set") {
        return "config takes nothing, or set KEY=VALUE..., not '" + args[0] + "'";
    }
    return ParseRequest(args, request);
}

// The context's message on one line.
std::string OneLine(const std::wstring& message) {
    std::string text = Narrow(message);
    std::string line;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

// A failed core operation: its message, with the device status where it was
// a device call's.
int ReportCore(const char* what, const ConfigContext& context, int rc) {
    std::string line = std::string(what) + ": " + OneLine(context.m_Message);
    // A step that failed on the sensor but reports -1 (an upload) is told by
    // the exchange that failed.
    const char* call = nullptr;
    int status = rc;
    if (rc <= 0 && !LastFailedExchange(&call, &status)) {
        return ReportFailure(kExitFailed, line);
    }
    const std::string name = StatusName(status, StatusRows::FileSystem);
    const std::string code = name.rfind("Unknown", 0) == 0 ? "status " + std::to_string(status)
                                                           : name + ", " + std::to_string(status);
    line += " (" + (call ? std::string(call) + ": " : std::string()) + code + ")";
    return ReportFailure(ExitForStatus(status), line, status);
}

// What names the chosen sensor for its work folder.
std::string SensorKey(const SensorChoice& c) {
    if (c.Serial()) {
        return c.portPath.empty() ? "com-" + std::to_string(c.comPort) : "port-" + c.portPath;
    }
    return c.path.empty() ? "index-" + std::to_string(c.index) : "path-" + c.path;
}

// A context on the chosen sensor. Its local copies go to a private folder of
// that sensor's own in the device root: the queries and saves of different
// sensors (--all, or CorvCtl runs side by side) need not wait for each
// other's, nor can they meet in one file.
bool MakeContext(const CtlOptions& options, ConfigContext* context) {
    context->m_Sensor = options.sensor;
    std::string folder;
    if (!plat::EnsurePrivateDeviceFolder("work-" + StableHashText(SensorKey(options.sensor)),
                                         &folder)) {
        ReportFailure(kExitFailed, "cannot make a work folder in " + plat::DeviceRoot());
        return false;
    }
    context->m_Work_Folder = Widen(folder);
    return true;
}

// The query: Identify, ReadSettings, ReadPolicy. kExitOk or the reported exit.
int Query(const CtlOptions& options, SensorConfig* config) {
    ConfigContext context;
    if (!MakeContext(options, &context)) {
        return kExitFailed;
    }
    ForgetFailedExchange();
    int rc = context.Query();
    if (rc != 0) {
        return ReportCore("cannot read the configuration", context, rc);
    }
    *config = context.m_Config;
    return kExitOk;
}

long BaudOf(const SensorConfig& c) {
    return static_cast<long>(c.m_Baud_Code) * kBaudUnit;
}

nlohmann::json ConfigObject(const SensorConfig& c) {
    nlohmann::json object = nlohmann::json::object();
    object["serial_number"] = c.m_Serial_Number;
    object["device_type"] = DeviceTypeName(c.m_Device_Type);
    object["firmware_rev"] = c.m_Firmware_Rev;
    SetTextField(object, "board_rev", c.m_Board_Rev);
    SetTextField(object, "policy", c.m_Policy);
    object["baud_rate"] = BaudOf(c);
    object["extractor"] = c.m_Extractor == 1;
    object["default_timeout"] = c.m_Default_Timeout;
    return object;
}

void PrintConfig(const SensorConfig& c) {
    std::FILE* out = CtlOut();
    std::fprintf(out, "Serial Number:   %d\n", c.m_Serial_Number);
    std::fprintf(out, "Device Type:     %s\n", DeviceTypeName(c.m_Device_Type));
    std::fprintf(out, "Firmware Rev:    %u\n", static_cast<unsigned>(c.m_Firmware_Rev));
    std::fprintf(out, "Board Rev:       %s\n", Printable(c.m_Board_Rev).c_str());
    std::fprintf(out, "Policy:          %s\n", Printable(c.m_Policy).c_str());
    std::fprintf(out, "RS232 Baudrate:  %ld\n", BaudOf(c));
    std::fprintf(out, "Extractor:       %s\n", c.m_Extractor == 1 ? "On" : "Off");
    std::fprintf(out, "Default Timeout: %u\n", static_cast<unsigned>(c.m_Default_Timeout));
}

struct Change {
    const char* key;
    std::string from, to;
};

// The fields of the request that differ from what the sensor holds, and the
// record the save is given (the fields not asked for keep their values).
std::vector<Change> Changes(const ConfigRequest& r, const SensorConfig& now, SensorConfig* next) {
    std::memset(next, 0, sizeof *next);
    next->m_Baud_Code = r.baud >= 0 ? static_cast<int32_t>(r.baud / kBaudUnit) : now.m_Baud_Code;
    next->m_Extractor = r.extractor >= 0 ? static_cast<uint16_t>(r.extractor) : now.m_Extractor;
    next->m_Default_Timeout =
        r.timeout >= 0 ? static_cast<uint16_t>(r.timeout) : now.m_Default_Timeout;
    std::vector<Change> changes;
    if (next->m_Baud_Code != now.m_Baud_Code) {
        changes.push_back({"baud", std::to_string(BaudOf(now)), std::to_string(BaudOf(*next))});
    }
    if ((next->m_Extractor == 1) != (now.m_Extractor == 1)) {
        changes.push_back({"extractor", now.m_Extractor == 1 ? "on" : "off",
                           next->m_Extractor == 1 ? "on" : "off"});
    }
    if (next->m_Default_Timeout != now.m_Default_Timeout) {
        changes.push_back({"timeout", std::to_string(now.m_Default_Timeout),
                           std::to_string(next->m_Default_Timeout)});
    }
    return changes;
}

nlohmann::json ChangesArray(const std::vector<Change>& changes) {
    nlohmann::json array = nlohmann::json::array();
    for (const Change& c : changes) {
        array.push_back({{"key", c.key}, {"old", c.from}, {"new", c.to}});
    }
    return array;
}

int RunSet(const CtlOptions& options, const ConfigRequest& request) {
    SensorConfig now;
    int exit = Query(options, &now);
    if (exit != kExitOk) {
        return exit;
    }
    SensorConfig next;
    const std::vector<Change> changes = Changes(request, now, &next);
    std::FILE* out = CtlOut();
    if (request.dryRun || changes.empty()) {
        if (options.json) {
            nlohmann::json doc = {{"dry_run", request.dryRun},
                                  {"changed", false},
                                  {"changes", ChangesArray(changes)},
                                  {"config", ConfigObject(now)}};
            return PrintJsonDocument(doc) ? kExitOk : kExitFailed;
        }
        if (changes.empty()) {
            std::fprintf(out, "Nothing to change: the sensor holds these values already.\n");
        }
        for (const Change& c : changes) {
            std::fprintf(out, "would change %s: %s -> %s\n", c.key, c.from.c_str(), c.to.c_str());
        }
        return kExitOk;
    }
    if (!options.json) {
        for (const Change& c : changes) {
            std::fprintf(out, "changing %s: %s -> %s\n", c.key, c.from.c_str(), c.to.c_str());
        }
        std::fflush(out);
    }
    ConfigContext context;
    if (!MakeContext(options, &context)) {
        return kExitFailed;
    }
    ForgetFailedExchange();
    const int rc = context.Save(next);
    if (rc != 0) {
        return ReportCore("the save failed", context, rc);
    }
    SensorConfig after;
    exit = Query(options, &after);
    if (exit != kExitOk) {
        return exit;
    }
    SensorConfig check;
    const std::vector<Change> left = Changes(request, after, &check);
    if (options.json) {
        nlohmann::json doc = {{"dry_run", false},
                              {"changed", true},
                              {"changes", ChangesArray(changes)},
                              {"config", ConfigObject(after)}};
        if (!PrintJsonDocument(doc)) {
            return kExitFailed;
        }
    } else {
        PrintConfig(after);
    }
    if (!left.empty()) {
        std::string text = "after the save the sensor holds";
        for (const Change& c : left) {
            text += std::string(" ") + c.key + " " + c.from + " (asked for " + c.to + ")";
        }
        return ReportFailure(kExitFailed, text);
    }
    return kExitOk;
}

} // namespace

const char kConfigKeysHelp[] =
    "config set keys (any of them; the others keep the sensor's values):\n"
    "  baud=B                 2400, 9600, 19200, 38400, 57600 or 115200\n"
    "  extractor=on|off       the template extractor\n"
    "  timeout=T              default timeout, 0 to 65535 (0: none)\n"
    "  --dry-run              print what would change; write nothing\n";

std::string CheckCommandArgs(const CtlCommandSpec& command, const std::vector<std::string>& args) {
    const std::string name = command.name;
    ConfigRequest request;
    if (name == "config") {
        return ArgsProblem(args, &request);
    }
    if (name == "wait" || name == "reset") {
        return WaitArgsProblem(name, args);
    }
    return "";
}

int RunConfig(const CtlOptions& options, const std::vector<std::string>& args) {
    ConfigRequest request;
    const std::string problem = ArgsProblem(args, &request);
    if (!problem.empty()) {
        return ReportUsage(problem);
    }
    // The selection is checked by an open of its own first: a sensor that is
    // not there is told apart from one whose configuration cannot be read.
    {
        CtlSession session(options);
        if (!session.Open()) {
            return kExitFailed;
        }
    }
    if (!args.empty()) {
        return RunSet(options, request);
    }
    SensorConfig config;
    const int exit = Query(options, &config);
    if (exit != kExitOk) {
        return exit;
    }
    if (options.json) {
        return PrintJsonDocument(ConfigObject(config)) ? kExitOk : kExitFailed;
    }
    PrintConfig(config);
    return kExitOk;
}
