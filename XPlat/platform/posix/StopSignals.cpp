// Stop requests on Linux: SIGINT and SIGTERM set a flag that long waits check.
#include "platform/StopSignals.h"

#include <csignal>

#include <time.h>

namespace plat {

namespace {

volatile std::sig_atomic_t g_StopRequested = 0;

void OnStopSignal(int) {
    g_StopRequested = 1;
}

// Granularity of WaitForStop: how late a stop may be noticed.
constexpr int kStopPollMs = 20;

} // namespace

bool InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0 &&
           sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

bool StopRequested() {
    return g_StopRequested != 0;
}

bool WaitForStop(int ms) {
    while (ms > 0 && !StopRequested()) {
        int step = ms < kStopPollMs ? ms : kStopPollMs;
        timespec ts{step / 1000, (step % 1000) * 1000000L};
        nanosleep(&ts, nullptr);
        ms -= step;
    }
    return StopRequested();
}

} // namespace plat
