// Failure lines, their exit codes and the JSON error document.
#include "CtlReport.h"

#include "CtlOutput.h"
#include "StatusText.h"

#include <atomic>
#include <cstdio>

namespace {

thread_local CtlFailure t_Failure;
std::atomic<bool> g_SerialLine{false};

struct Words {
    int status;
    const char* text;
};

const Words kWords[] = {
    {133, "the sensor does not know this command"},
    {135, "the sensor does not support this"},
    {137, "the sensor timed out"},
    {140, "no such folder on the sensor"},
    {141, "the sensor could not delete it; check that there is such a file"},
    {142, "the sensor could not list the folder"},
    {143, "the sensor could not write the file; its drive may be full"},
    {144, "no such file on the sensor"},
    {146, "the sensor ran out of memory"},
    {150, "too large for the sensor, or a name longer than 63 bytes"},
    {152, "the sensor is busy; try again"},
    {163, "the sensor is not ready: another program may have it open, or it is restarting; "
          "try again"},
    {164, "the device service did not answer"},
    {165, "the device service cannot be written to"},
};

std::string Why(int status) {
    if (status == 139) {
        return g_SerialLine.load()
                   ? "the sensor did not answer in time; check --baud, and --nx: the sensor may "
                     "use the other framing"
                   : "the sensor did not answer in time; check that it is attached and powered";
    }
    for (const Words& w : kWords) {
        if (w.status == status) {
            return w.text;
        }
    }
    return "the sensor refused it";
}

// The status name, or empty for a code without one.
std::string NameOf(int status) {
    const std::string name = StatusName(status, StatusRows::FileSystem);
    return name.rfind("Unknown error code", 0) == 0 ? std::string() : name;
}

} // namespace

int ReportFailure(int exit, const std::string& message) {
    std::fprintf(CtlErr(), "CorvCtl: %s\n", message.c_str());
    return RecordFailure(exit, message);
}

int RecordFailure(int exit, const std::string& message) {
    if (!t_Failure.set) {
        t_Failure.set = true;
        t_Failure.message = message;
        t_Failure.exit = exit;
    }
    return exit;
}

int ReportFailure(int exit, const std::string& message, int status) {
    const bool first = !t_Failure.set;
    ReportFailure(exit, message);
    if (first) {
        t_Failure.hasStatus = true;
        t_Failure.status = status;
    }
    return exit;
}

std::string DeviceFailureText(const std::string& what, const char* call, int status) {
    const std::string name = NameOf(status);
    const std::string code =
        name.empty() ? "status " + std::to_string(status) : name + ", " + std::to_string(status);
    return (what.empty() ? "" : what + ": ") + Why(status) + " (" + call + ": " + code + ")";
}

int ExitForStatus(int status) {
    return status == 139 ? kExitTimeout : kExitFailed;
}

int ReportDeviceFailure(const std::string& what, const char* call, int status) {
    return ReportFailure(ExitForStatus(status), DeviceFailureText(what, call, status), status);
}

int ReportUsage(const std::string& message) {
    ReportFailure(kExitUsage, message);
    std::fprintf(CtlErr(), "Try 'CorvCtl --help'.\n");
    return kExitUsage;
}

void SetSerialLineHint(bool serialLine) {
    g_SerialLine.store(serialLine);
}

CtlFailure TakeFailure() {
    CtlFailure failure = t_Failure;
    t_Failure = CtlFailure();
    return failure;
}

nlohmann::json ErrorDocument(const CtlFailure& failure) {
    nlohmann::json error = nlohmann::json::object();
    error["message"] = failure.message;
    if (failure.hasStatus) {
        error["status"] = failure.status;
        const std::string name = NameOf(failure.status);
        error["status_name"] = name.empty() ? nlohmann::json(nullptr) : nlohmann::json(name);
    } else {
        error["status"] = nullptr;
        error["status_name"] = nullptr;
    }
    error["exit"] = failure.exit;
    nlohmann::json doc = nlohmann::json::object();
    doc["error"] = std::move(error);
    return doc;
}
