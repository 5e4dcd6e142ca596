// The two pipes of a USB sensor interface: listing the present sensors,
// opening an interface's IN or OUT pipe, and single pipe transfers bounded by
// a time-out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/UsbPipe.h"

class USBPipe {
public:
    // Wait for one pipe transfer before it is given up.
    static constexpr int kTransferTimeoutMs = 6000;
    // The longest pipe path the interface naming allows.
    static constexpr int kMaxPipePath = 259;

    USBPipe() = default;
    USBPipe(const USBPipe&) = delete;
    USBPipe& operator=(const USBPipe&) = delete;

    // Number of present sensor interfaces, or -1 when they cannot be listed;
    // their interface paths go into paths in sensor index order (none on -1).
    static int CountDevices(std::vector<std::string>* paths);

    // Opens the IN pipe (which = 0) or the OUT pipe (which = 1) of the sensor
    // interface at interfacePath. kInvalidPipe when the path is empty or too
    // long, `which` is neither 0 nor 1, or the open fails.
    plat::PipeHandle OpenPipe(int which, const std::string& interfacePath);

    // One read of exactly `length` bytes within timeoutMs. *count is what
    // arrived, also when the read fails (those bytes are taken from the
    // stream either way).
    bool ReadPipe(plat::PipeHandle pipe, uint8_t* buffer, uint32_t length, uint32_t* count,
                  int timeoutMs = kTransferTimeoutMs);

    // One write of exactly `length` bytes within kTransferTimeoutMs.
    bool WritePipe(plat::PipeHandle pipe, const uint8_t* buffer, uint32_t length, uint32_t* count);
};
