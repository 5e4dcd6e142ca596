// CorvCtl --all: the command on every sensor side by side, each sensor's
// output captured and printed as one block in list order; and the -v trace.
#include "CtlAll.h"

#include "AtOnce.h"
#include "CtlJson.h"
#include "CtlOutput.h"
#include "SensorSurvey.h"
#include "StatusText.h"
#include "api/TarnTrace.h"
#include "cmd/CommandFactory.h"

#include <cstdio>
#include <string>

namespace {

struct SensorResult {
    int exit = kExitOk;
    std::string out, err;
    CtlFailure failure;
};

// A sensor the survey could not read is reported, not tried again: a silent
// one would cost a second transport budget.
SensorResult Unreadable(const SurveyRow& row) {
    SensorResult result;
    result.failure.set = true;
    result.failure.message = row.reason;
    if (row.failedCall) {
        result.failure.message = DeviceFailureText("", row.failedCall, row.failedStatus);
        result.failure.hasStatus = true;
        result.failure.status = row.failedStatus;
        result.failure.exit = ExitForStatus(row.failedStatus);
    }
    result.exit = result.failure.exit;
    return result;
}

SensorResult RunOne(const CtlCommandSpec& command, const CtlOptions& options,
                    const std::vector<std::string>& args, const SurveyRow& row) {
    if (!row.readable) {
        return Unreadable(row);
    }
    CtlOptions one = options;
    one.selection = CtlSelection::Path;
    one.path = row.path;
    one.sensor = row.Choice();
    one.quiet = true; // one progress line cannot show many sensors
    SensorResult result;
    const bool ran = CaptureCtlOutput(
        [&] {
            result.exit = command.run(one, args);
            result.failure = TakeFailure();
        },
        &result.out, &result.err);
    if (!ran) {
        result.exit = kExitFailed;
        result.failure.set = true;
        result.failure.message = "no memory for the sensor's output";
    }
    if (result.exit == kExitFailed && result.failure.set) {
        result.exit = result.failure.exit;
    }
    return result;
}

std::string Label(const SurveyRow& row) {
    const int64_t serial = row.Serial();
    return "Sensor " + std::to_string(row.index) + ": " + row.path +
           (serial >= 0 ? ", serial number " + std::to_string(serial) : std::string());
}

nlohmann::json JsonOf(const SurveyRow& row, const SensorResult& result) {
    nlohmann::json object = nlohmann::json::object();
    object["index"] = row.index;
    SetTextField(object, "path", row.path);
    const int64_t serial = row.Serial();
    object["serial_number"] = serial >= 0 ? nlohmann::json(serial) : nlohmann::json(nullptr);
    object["exit"] = result.exit;
    if (result.exit == kExitOk || !result.failure.set) {
        // A command that prints nothing (put, rm, reset) has no result.
        object["result"] = result.out.empty() ? nlohmann::json(nullptr)
                                              : nlohmann::json::parse(result.out, nullptr, false);
    }
    if (result.exit != kExitOk) {
        CtlFailure failure = result.failure;
        if (!failure.set) {
            failure.message = result.err;
            failure.exit = result.exit;
        }
        object["error"] = ErrorDocument(failure)["error"];
    }
    return object;
}

// The device API call that sends each opcode the tools send.
const char* CallOf(int opcode) {
    switch (opcode) {
    case 73:
        return "Tarn_Get_Config";
    case 176:
        return "Tarn_File_Read";
    case 177:
        return "Tarn_File_Write";
    case 178:
        return "Tarn_File_CD";
    case 181:
        return "Tarn_File_Delete";
    case 182:
        return "Tarn_File_Dir_FindFirst";
    case 183:
        return "Tarn_File_Dir_FindNext";
    case 194:
        return "Tarn_Reset";
    default:
        return nullptr;
    }
}

thread_local const char* t_FailedCall = nullptr;
thread_local int t_FailedStatus = 0;
bool g_Print = false;

void NoteFailure(const TarnExchangeTrace& t) {
    const int status = !t.parsed ? GEN_ERROR_COMM_TIMEOUT : t.status;
    const bool listingEnd = (t.opcode == 182 || t.opcode == 183) && status == 142;
    if (status != GEN_OK && !listingEnd && CallOf(t.opcode)) {
        t_FailedCall = CallOf(t.opcode);
        t_FailedStatus = status;
    }
}

void PrintTrace(const TarnExchangeTrace& t) {
    const auto bytes = [](const uint8_t* data, uint32_t length) {
        constexpr uint32_t kShown = 64;
        std::string text = std::to_string(length) + " bytes";
        if (!data) {
            return text;
        }
        text += ":";
        char hex[4];
        for (uint32_t i = 0; i < length && i < kShown; ++i) {
            std::snprintf(hex, sizeof hex, " %02x", data[i]);
            text += hex;
        }
        if (length > kShown) {
            text += " ...";
        }
        return text;
    };
    std::string line = std::string("CorvCtl: exchange ") + (t.className ? t.className : "?") +
                       " (" + std::to_string(t.opcode) + "): out " +
                       bytes(t.request, t.requestLength) + "; ";
    if (!t.replied) {
        line += "no reply";
    } else {
        const char* replyClass = CommandClassName(t.replyOpcode);
        line += std::string("reply ") + (replyClass ? replyClass : "?") + " (" +
                std::to_string(t.replyOpcode) + ")";
        line += t.parsed ? ", status " + StatusName(t.status, StatusRows::FileSystem) + " (" +
                               std::to_string(t.status) + ")"
                         : ", not parsable";
        line += ", in " + bytes(t.reply, t.replyLength);
    }
    line += "; " + std::to_string(t.elapsedMs) + " ms\n";
    std::fputs(line.c_str(), stderr);
}

void OnExchange(void*, const TarnExchangeTrace& t) {
    NoteFailure(t);
    if (g_Print) {
        PrintTrace(t);
    }
}

} // namespace

int RunOnAll(const CtlCommandSpec& command, const CtlOptions& options,
             const std::vector<std::string>& args) {
    SurveyFailure failure;
    const std::vector<SurveyRow> rows = SurveySensors(&failure);
    if (!failure.text.empty()) {
        return ReportFailure(kExitFailed, failure.text);
    }
    if (rows.empty()) {
        return ReportFailure(kExitNoSensor, "--all: no sensor found", GEN_ERROR_DEVICE_NOT_FOUND);
    }
    std::vector<SensorResult> results(rows.size());
    RunAtOnce(rows.size(), kSensorsAtOnce,
              [&](std::size_t i) { results[i] = RunOne(command, options, args, rows[i]); });

    // A command line that no sensor accepted is one mistake, said once.
    bool allUsage = true;
    for (const SensorResult& r : results) {
        allUsage = allUsage && r.exit == kExitUsage;
    }
    if (allUsage) {
        std::fputs(results[0].err.c_str(), CtlErr());
        RecordFailure(kExitUsage, results[0].failure.message);
        return kExitUsage;
    }
    bool allOk = true;
    nlohmann::json array = nlohmann::json::array();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SensorResult& r = results[i];
        allOk = allOk && r.exit == kExitOk;
        const std::string label = Label(rows[i]);
        // The sensor's own messages, each line marked with the sensor.
        std::string err = r.err;
        if (err.empty() && r.failure.set) {
            err = "CorvCtl: " + r.failure.message + "\n";
        }
        for (size_t at = 0; at < err.size();) {
            const size_t end = err.find('\n', at);
            const std::string line = err.substr(at, end == std::string::npos ? end : end - at);
            const bool own = line.rfind("CorvCtl: ", 0) == 0;
            std::fprintf(CtlErr(), "CorvCtl: %s: %s\n", rows[i].path.c_str(),
                         own ? line.c_str() + 9 : line.c_str());
            at = end == std::string::npos ? err.size() : end + 1;
        }
        if (options.json) {
            array.push_back(JsonOf(rows[i], r));
            continue;
        }
        std::FILE* out = CtlOut();
        std::fprintf(out, "%s%s\n", i == 0 ? "" : "\n", label.c_str());
        std::fwrite(r.out.data(), 1, r.out.size(), out);
        if (r.exit != kExitOk) {
            std::fprintf(out, "failed: %s\n",
                         r.failure.set ? r.failure.message.c_str() : "see the messages");
        }
    }
    if (options.json && !PrintJsonDocument(array)) {
        return kExitFailed;
    }
    std::fflush(CtlOut());
    return allOk ? kExitOk : kExitFailed;
}

void WatchExchanges(bool print) {
    g_Print = print;
    Tarn_Set_Trace_Hook(OnExchange, nullptr);
}

bool LastFailedExchange(const char** call, int* status) {
    if (!t_FailedCall) {
        return false;
    }
    *call = t_FailedCall;
    *status = t_FailedStatus;
    return true;
}

void ForgetFailedExchange() {
    t_FailedCall = nullptr;
    t_FailedStatus = 0;
}
