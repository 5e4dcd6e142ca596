// CSensorMonitor: a light look four times a second, a survey only when the
// sensors reached are others than before.
#include "SensorMonitor.h"

#include "api/TarnRoute.h"
#include "platform/SensorWatch.h"

#include <chrono>

namespace {

// A sensor plugged in or pulled out shows within two looks and a survey.
constexpr int kLookMs = 250;
// A sensor found but not readable (still starting, busy elsewhere) is
// probed again at this pace until it answers or goes.
constexpr int kUnreadableLooks = 8;

// The sensors the system reaches, by route and path, as an open would find
// them: cheap (no sensor is opened), and what a survey is worth redoing for.
std::vector<std::string> Reached() {
    std::vector<std::string> routes;
    int32_t count = 0;
    if (Tarn_Get_Num_Devices(&count) != GEN_OK || count < 0) {
        routes.emplace_back("?");
        return routes;
    }
    for (int32_t index = 0; index < count; ++index) {
        TarnDeviceRoute route;
        if (Tarn_Get_Device_Route(index, &route) == GEN_OK) {
            routes.push_back(std::to_string(route.route) + " " + route.path);
        } else {
            routes.emplace_back("?");
        }
    }
    return routes;
}

bool AnyUnreadable(const std::vector<SurveyRow>& rows) {
    for (const SurveyRow& row : rows) {
        if (!row.readable) {
            return true;
        }
    }
    return false;
}

} // namespace

int64_t CSensorMonitor::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CSensorMonitor::CSensorMonitor(Deliver deliver) : m_Deliver(std::move(deliver)) {}

CSensorMonitor::~CSensorMonitor() {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Stop = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
}

void CSensorMonitor::Start() {
    if (!m_Thread.joinable()) {
        m_Thread = std::thread([this] { Run(); });
    }
}

void CSensorMonitor::SetPaused(bool paused) {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Paused = paused;
    }
    m_Wake.notify_all();
}

void CSensorMonitor::Resurvey() {
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Forced = true;
    }
    m_Wake.notify_all();
}

bool CSensorMonitor::Sleep(int ms) {
    std::unique_lock<std::mutex> hold(m_Lock);
    m_Wake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_Stop; });
    return !m_Stop;
}

void CSensorMonitor::Run() {
    plat::SensorWatch watch;
    std::vector<std::string> reached;
    bool changed = false; // seen by the watch, not yet surveyed
    bool haveRows = false;
    bool unreadable = false;
    int looks = 0;
    do {
        changed = watch.Changed() || changed;
        bool forced = false;
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            if (m_Paused) {
                continue;
            }
            forced = m_Forced;
            m_Forced = false;
        }
        ++looks;
        const bool retry = unreadable && looks % kUnreadableLooks == 0;
        // A device service may change its sensors behind pipes that stay.
        if (!changed && !forced && !retry && !watch.PipesPresent()) {
            continue;
        }
        changed = false;
        std::vector<std::string> now = Reached();
        if (haveRows && !forced && !retry && now == reached) {
            continue;
        }
        reached = std::move(now);
        const int64_t began = NowMs();
        const std::vector<SurveyRow> rows = SurveySensors();
        haveRows = true;
        unreadable = AnyUnreadable(rows);
        m_Deliver(rows, began);
    } while (Sleep(kLookMs));
}
