// Tick count and sleep on Linux (monotonic clock, nanosleep); local time
// from the time zone the C library reads.
#include "platform/Clock.h"

#include <cerrno>

#include <time.h>

namespace plat {

uint64_t TickCountMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

int64_t WallClockSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

bool LocalTimeText(const char* format, std::string& out) {
    const time_t now = time(nullptr);
    tm local{};
    char text[32];
    if (now == time_t(-1) || !localtime_r(&now, &local) ||
        strftime(text, sizeof text, format, &local) == 0)
        return false;
    out = text;
    return true;
}

void SleepMs(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace plat
