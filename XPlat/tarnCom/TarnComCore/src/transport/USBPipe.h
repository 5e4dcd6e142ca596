// The two pipes of a USB sensor interface: finding the n-th present sensor,
// opening its IN or OUT pipe, and single pipe transfers bounded by a time-out.
#pragma once

#include <cstdint>

#include "platform/UsbPipe.h"

class USBPipe {
public:
    // Wait for one pipe transfer before it is given up.
    static constexpr int kTransferTimeoutMs = 6000;
    // The longest pipe path the interface naming allows.
    static constexpr int kMaxPipePath = 259;

    USBPipe() = default;

    // Number of present sensor interfaces, or -1 when they cannot be listed.
    static int CountDevices();

    // Opens the IN pipe (which = 0) or the OUT pipe (which = 1) of the sensor
    // at `index` and copies that sensor's interface path into lockName (room
    // for 2048 characters). kInvalidPipe when there is no such sensor, the
    // path is too long, `which` is neither 0 nor 1, or the open fails.
    plat::PipeHandle OpenPipe(int which, int index, char* lockName);

    // One read of exactly `length` bytes within kTransferTimeoutMs. *count is
    // what arrived. A read that gives up leaves nothing pending.
    bool ReadPipe(plat::PipeHandle pipe, uint8_t* buffer, uint32_t length, uint32_t* count);

    // One write of exactly `length` bytes within kTransferTimeoutMs.
    bool WritePipe(plat::PipeHandle pipe, const uint8_t* buffer, uint32_t length, uint32_t* count);

private:
    // Every transfer is bounded by a time-out.
    int32_t m_Overlapped = 1;
};
