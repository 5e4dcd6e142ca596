// Monotonic tick count, wall clock, local time and sleeping.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Milliseconds since an arbitrary fixed point; never goes backwards.
uint64_t TickCountMs();

// Seconds since 1970-01-01 00:00 UTC (wall clock).
int64_t WallClockSeconds();

// The local date and time now, written by strftime's format into out. False
// when the clock or the conversion fails or the text would not fit in 31
// characters.
bool LocalTimeText(const char* format, std::string& out);

// Sleeps at least `ms` milliseconds (0 yields).
void SleepMs(uint32_t ms);

} // namespace plat
