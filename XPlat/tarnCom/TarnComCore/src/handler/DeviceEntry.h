// The description of one sensor as the device handler found it. Lives only
// inside Tarn_Open, where the handler chooses and opens the transport by it.
#pragma once

#include <cstdint>

constexpr int32_t kDeviceKindUSB = 0;
constexpr int32_t kDeviceKindService = 1;
constexpr int kDeviceTextSize = 260;

struct DeviceEntry {
    // Zero-fills everything, then fills hostName by the remote-client lookup.
    DeviceEntry();

    int32_t sensorIndex;               // USB position, or the sensor's number at the service
    int32_t kind;                      // kDeviceKindUSB or kDeviceKindService
    char pipeName[kDeviceTextSize];    // service kind: the sensor's own pipe
    char hostName[kDeviceTextSize];    // machine of the device service
    char serviceText[kDeviceTextSize]; // as the service sent it; not interpreted
    uint32_t serviceWordA;             // as the service sent it; not interpreted
    uint32_t linkType;                 // 0..2 direct USB, 3 or more through the service
};
static_assert(sizeof(DeviceEntry) == 796, "device entry keeps its historical layout");
