// Keeps the dialog's list of sensors current: a thread of its own watches
// the places sensors appear (plat::SensorWatch) and, when the sensors the
// system reaches are not those of the last survey, surveys them and hands the
// rows over. The dialog's own thread never waits for a sensor on its behalf.
#pragma once

#include "SensorSurvey.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSensorMonitor {
public:
    // Called on the monitor's thread with every survey it made and the
    // time it began (steady clock, milliseconds).
    using Deliver = std::function<void(const std::vector<SurveyRow>&, int64_t began)>;

    explicit CSensorMonitor(Deliver deliver);
    ~CSensorMonitor(); // stops the thread and waits for it
    CSensorMonitor(const CSensorMonitor&) = delete;
    CSensorMonitor& operator=(const CSensorMonitor&) = delete;

    void Start();
    // While paused no survey starts (one under way ends); changes seen
    // meanwhile are surveyed once it resumes.
    void SetPaused(bool paused);
    // Surveys again at the next look, even when nothing seems to have changed.
    void Resurvey();

    // The clock of the survey times, in milliseconds.
    static int64_t NowMs();

private:
    void Run();
    bool Sleep(int ms); // false once stopping

    Deliver m_Deliver;
    std::thread m_Thread;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_Stop = false;
    bool m_Paused = false;
    bool m_Forced = true;
};
