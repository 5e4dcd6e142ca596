// What the tools show or change about a sensor: a plain value record that
// front ends and the configuration core copy whole.
#pragma once

#include <cstdint>

struct SensorConfig {
    int32_t m_Serial_Number;
    int32_t m_Device_Type; // 0 SK40, 1 RT20, 2 RT60, 3 any other device
    uint16_t m_Firmware_Rev;
    char m_Board_Rev[1024];     // the settings document's OEM part number
    char m_Policy[1024];        // name of the active policy, e.g. V3P05 or P5
    char m_SKU[1024];           // SKU text of the active policy
    int32_t m_Baud_Code;        // RS232 baud rate / 2400
    uint16_t m_Extractor;       // 1 = template extractor on
    uint16_t m_Default_Timeout; // 0 = none
};

enum : int32_t {
    DEVICE_SK40 = 0,
    DEVICE_RT20 = 1,
    DEVICE_RT60 = 2,
    DEVICE_UNKNOWN = 3,
};

// "SK40", "RT20", "RT60", "Unknown Device", indexed by m_Device_Type; a value
// outside 0 to 3 is shown as the last.
const char* DeviceTypeName(int32_t deviceType);

// The device type of a sensor by the two identity words of its configuration
// record.
int32_t DeviceTypeOf(uint16_t vendorId, uint16_t productId);
