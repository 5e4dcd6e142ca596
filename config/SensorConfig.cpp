#include "SensorConfig.h"

namespace {

const char* const kDeviceTypeNames[] = {"SK40", "RT20", "RT60", "Unknown Device"};

} // namespace

const char* DeviceTypeName(int32_t deviceType) {
    if (deviceType < DEVICE_SK40 || deviceType > DEVICE_UNKNOWN) {
        deviceType = DEVICE_UNKNOWN;
    }
    return kDeviceTypeNames[deviceType];
}

int32_t DeviceTypeOf(uint16_t vendorId, uint16_t productId) {
    if (vendorId == 1317 && productId == 13348) {
        return DEVICE_SK40;
    }
    if (vendorId == 8110 && productId == 8492) {
        return DEVICE_RT60;
    }
    if (vendorId == 8110 && productId == 8292) {
        return DEVICE_RT20;
    }
    return DEVICE_UNKNOWN;
}
