// The USB sensors as one Tarn_Open sees them: enumerated on first use and
// kept, so that the count, the index check and the interface that is opened
// all come from the same enumeration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class UsbSensorList {
public:
    UsbSensorList() = default;
    UsbSensorList(const UsbSensorList&) = delete;
    UsbSensorList& operator=(const UsbSensorList&) = delete;

    // Number of present sensor interfaces, or -1 when they cannot be listed.
    int32_t Count();

    // Interface path of the sensor at `index`; empty when there is none.
    std::string PathOf(int32_t index);

private:
    void List();

    bool m_Listed = false;
    int32_t m_Count = -1;
    std::vector<std::string> m_Paths;
};
