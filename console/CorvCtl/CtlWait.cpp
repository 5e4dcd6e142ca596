// CorvCtl wait and reset: waiting until the selected sensor answers (a
// sensor that is being attached, an emulator that is starting, a sensor
// that restarts), within a time limit the caller sets.
#include "CtlCommands.h"

#include "CtlJson.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "SensorSurvey.h"
#include "api/TarnRoute.h"
#include "platform/Clock.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr long kDefaultTimeoutS = 30;
constexpr long kMaxTimeoutS = 86400;
constexpr uint32_t kRetryMs = 100;
// A restarting sensor that is still seen this long after its reset is taken
// to have restarted already.
constexpr uint64_t kGoneWaitMs = 2000;

// Set once a look was left running past its wait.
std::atomic<bool> g_LooseThreads{false};

struct WaitArgs {
    bool wait = false; // reset --wait
    long timeoutS = kDefaultTimeoutS;
};

std::string ParseWait(const std::string& command, const std::vector<std::string>& args,
                      WaitArgs* out) {
    bool haveTimeout = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        if (arg.rfind("--timeout=", 0) == 0) {
            value = arg.substr(10);
            arg = "--timeout";
        } else if (arg == "--timeout") {
            if (i + 1 >= args.size()) {
                return command + ": --timeout needs a number of seconds S";
            }
            value = args[++i];
        }
        if (arg == "--wait" && command == "reset" && !out->wait) {
            out->wait = true;
        } else if (arg == "--timeout" && !haveTimeout) {
            char* end = nullptr;
            errno = 0;
            const long s = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || value[0] == '-' || value[0] == '+' || errno != 0 || *end != '\0' ||
                s < 0 || s > kMaxTimeoutS) {
                return command + ": --timeout " + value + ": give whole seconds from 0 to " +
                       std::to_string(kMaxTimeoutS);
            }
            out->timeoutS = s;
            haveTimeout = true;
        } else {
            return command + " takes " +
                   (command == "reset" ? "[--wait [--timeout S]]" : "[--timeout S]") + ", not '" +
                   args[i] + "'";
        }
    }
    if (haveTimeout && command == "reset" && !out->wait) {
        return "reset: --timeout goes with --wait";
    }
    return "";
}

// What one look at the selected sensor found.
struct Answer {
    bool answered = false;
    bool gone = false; // no such sensor right now (not there, or restarting)
    int64_t serial = -1;
    std::string path;
};

// One look: the sensor's configuration record read, or not. A default
// selection is any sensor; a serial number is looked for among all.
Answer Look(const CtlOptions& options) {
    Answer answer;
    if (options.selection == CtlSelection::Default || options.selection == CtlSelection::Serial) {
        const std::vector<SurveyRow> rows = SurveySensors();
        answer.gone = true;
        for (const SurveyRow& row : rows) {
            const bool wanted = options.selection == CtlSelection::Default ||
                                row.Serial() == static_cast<int64_t>(options.serialNumber);
            if (wanted && row.readable) {
                answer.answered = true;
                answer.serial = row.Serial();
                answer.path = row.path;
                return answer;
            }
            answer.gone = answer.gone && !wanted;
        }
        return answer;
    }
    CtlSession session(options);
    const int opened = session.TryOpen();
    if (opened != GEN_OK) {
        answer.gone = true;
        return answer;
    }
    TarnConfigRecord record{};
    answer.answered = Tarn_Get_Config(session.Conn(), &record) == GEN_OK;
    answer.serial = record.serialNumber;
    answer.path = !options.sensor.path.empty()       ? options.sensor.path
                  : !options.sensor.portPath.empty() ? options.sensor.portPath
                                                     : std::string();
    return answer;
}

// The looks run on a thread of their own, so that a look that hangs on a
// silent sensor for its transport budget does not keep the caller past the
// time limit. The state is shared: a thread given up on still finds it.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool sawGone = false;
    Answer answer;
};

// Looks until the sensor answers (after it was seen gone, when mustGoFirst)
// or deadlineMs (a tick count) passes. True with *answer when it answered.
bool WaitForAnswer(const CtlOptions& options, uint64_t deadlineMs, bool mustGoFirst,
                   Answer* answer) {
    auto watch = std::make_shared<Watch>();
    const uint64_t start = plat::TickCountMs();
    std::thread looker([watch, options, mustGoFirst, start, deadlineMs] {
        bool seenGone = !mustGoFirst;
        while (plat::TickCountMs() < deadlineMs) {
            const Answer a = Look(options);
            seenGone = seenGone || a.gone || plat::TickCountMs() - start >= kGoneWaitMs;
            if (a.answered && seenGone) {
                std::lock_guard<std::mutex> hold(watch->mutex);
                watch->answer = a;
                watch->done = true;
                watch->changed.notify_all();
                return;
            }
            plat::SleepMs(kRetryMs);
        }
    });
    std::unique_lock<std::mutex> hold(watch->mutex);
    const uint64_t now = plat::TickCountMs();
    watch->changed.wait_for(hold,
                            std::chrono::milliseconds(deadlineMs > now ? deadlineMs - now : 0),
                            [&watch] { return watch->done; });
    const bool done = watch->done;
    hold.unlock();
    if (done) {
        looker.join();
        *answer = watch->answer;
        return true;
    }
    // A look still hangs on a silent sensor; the program ends without it.
    looker.detach();
    g_LooseThreads.store(true);
    return false;
}

int TimedOut(const std::string& what, long timeoutS) {
    return ReportFailure(kExitTimeout, what + " within " + std::to_string(timeoutS) + " s",
                         GEN_ERROR_COMM_TIMEOUT);
}

std::string Selected(const CtlOptions& options) {
    switch (options.selection) {
    case CtlSelection::Serial:
        return "the sensor with serial number " + std::to_string(options.serialNumber);
    case CtlSelection::Index:
        return "the sensor at index " + std::to_string(options.index);
    default:
        return "the sensor at " +
               (options.sensor.portPath.empty() ? options.sensor.path : options.sensor.portPath);
    }
}

void PrintAnswer(const CtlOptions& options, const Answer& answer, uint64_t startMs) {
    const double seconds = static_cast<double>(plat::TickCountMs() - startMs) / 1000.0;
    if (options.json) {
        nlohmann::json doc = nlohmann::json::object();
        doc["answered"] = true;
        if (answer.path.empty()) {
            doc["path"] = nullptr;
        } else {
            SetTextField(doc, "path", answer.path);
        }
        doc["serial_number"] = answer.serial;
        doc["seconds"] = seconds;
        PrintJsonDocument(doc);
        return;
    }
    std::fprintf(CtlOut(), "Sensor answered%s%s, serial number %lld, after %.1f s\n",
                 answer.path.empty() ? "" : ": ", Printable(answer.path).c_str(),
                 static_cast<long long>(answer.serial), seconds);
}

} // namespace

bool ThreadsLeftRunning() {
    return g_LooseThreads.load();
}

std::string WaitArgsProblem(const std::string& command, const std::vector<std::string>& args) {
    WaitArgs parsed;
    return ParseWait(command, args, &parsed);
}

int RunWait(const CtlOptions& given, const std::vector<std::string>& args) {
    WaitArgs parsed;
    const std::string problem = ParseWait("wait", args, &parsed);
    if (!problem.empty()) {
        return ReportUsage(problem);
    }
    CtlOptions options = given;
    if (options.selection != CtlSelection::Serial) {
        options.sensor = DirectChoice(options);
    }
    const uint64_t start = plat::TickCountMs();
    Answer answer;
    if (!WaitForAnswer(options, start + static_cast<uint64_t>(parsed.timeoutS) * 1000, false,
                       &answer)) {
        return TimedOut(options.selection == CtlSelection::Default
                            ? "no sensor answered"
                            : Selected(options) + " did not answer",
                        parsed.timeoutS);
    }
    PrintAnswer(options, answer, start);
    return kExitOk;
}

int RunReset(const CtlOptions& given, const std::vector<std::string>& args) {
    WaitArgs parsed;
    const std::string problem = ParseWait("reset", args, &parsed);
    if (!problem.empty()) {
        return ReportUsage(problem);
    }
    CtlOptions options = given;
    // The same sensor is waited for, whatever index it comes back at.
    if (parsed.wait && options.sensor.path.empty() && !options.sensor.Serial()) {
        TarnDeviceRoute route;
        if (Tarn_Get_Device_Route(options.sensor.index, &route) == GEN_OK) {
            options.sensor.path = route.path;
        }
    }
    {
        CtlSession session(options);
        if (!session.Open()) {
            return kExitFailed;
        }
        if (!session.Check("Tarn_Reset", Tarn_Reset(session.Conn()))) {
            return kExitFailed;
        }
    }
    if (!parsed.wait) {
        return kExitOk;
    }
    options.selection = options.sensor.Serial() ? CtlSelection::SerialLine : CtlSelection::Path;
    const uint64_t start = plat::TickCountMs();
    Answer answer;
    if (!WaitForAnswer(options, start + static_cast<uint64_t>(parsed.timeoutS) * 1000, true,
                       &answer)) {
        return TimedOut("after its restart, the sensor did not answer", parsed.timeoutS);
    }
    return kExitOk;
}
