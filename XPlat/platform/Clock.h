// Monotonic tick count and sleeping.
#pragma once

#include <cstdint>

namespace plat {

// Milliseconds since an arbitrary fixed point; never goes backwards.
uint64_t TickCountMs();

// Seconds since 1970-01-01 00:00 UTC (wall clock).
int64_t WallClockSeconds();

// Sleeps at least `ms` milliseconds (0 yields).
void SleepMs(uint32_t ms);

} // namespace plat
