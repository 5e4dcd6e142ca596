// The process-wide device handler: counts the reachable sensors and describes
// one of them in a device entry, asking the device service through its main
// pipe when it answers and counting the USB sensors otherwise.
#pragma once

#include <cstdint>
#include <memory>

struct DeviceEntry;
class UsbSensorList;

class TarnDeviceHandler {
public:
    // The handler, created on first use under the lock "CorvDeviceHdlMutex".
    // Each call is matched by one ReleaseInstance.
    static TarnDeviceHandler* GetInstance();
    // Ends one GetInstance's use; the last one destroys the handler and closes
    // its lock, and the next GetInstance starts anew. Without any use left it
    // does nothing.
    static void ReleaseInstance();

    // Number of sensors into count, at the device service of the machine the
    // remote-client lookup names: see CountDevices.
    int GetNumDevices(int32_t* count);

    // Number of sensors into count: the count of the device service on
    // hostName when its main pipe answers (165/164 when writing/reading it
    // fails, count 0), else what the USB enumeration gives (-1 when it fails)
    // with status 0. The USB sensors are listed through usb.
    int CountDevices(const char* hostName, UsbSensorList* usb, int32_t* count);

    // Describes sensor `index` in entry (whose host name is already filled).
    // 0; 162 when there is no such sensor; 163/164/165 from the service.
    // Without a device service the USB sensors are listed through usb.
    int GetDevice(int32_t index, DeviceEntry* entry, UsbSensorList* usb);
    // The same with a USB listing of its own.
    int GetDevice(int32_t index, DeviceEntry* entry);

private:
    friend struct std::default_delete<TarnDeviceHandler>;
    TarnDeviceHandler();
    ~TarnDeviceHandler() = default;
    TarnDeviceHandler(const TarnDeviceHandler&) = delete;
    TarnDeviceHandler& operator=(const TarnDeviceHandler&) = delete;
};
