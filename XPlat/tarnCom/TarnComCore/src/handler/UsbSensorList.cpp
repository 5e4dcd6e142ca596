// One USB enumeration per open, made on first use.
#include "handler/UsbSensorList.h"

#include "transport/usb/USBPipe.h"

void UsbSensorList::List() {
    if (!m_Listed) {
        m_Count = USBPipe::CountDevices(&m_Paths);
        m_Listed = true;
    }
}

int32_t UsbSensorList::Count() {
    List();
    return m_Count;
}

std::string UsbSensorList::PathOf(int32_t index) {
    List();
    if (index < 0 || static_cast<size_t>(index) >= m_Paths.size()) {
        return std::string();
    }
    return m_Paths[static_cast<size_t>(index)];
}
