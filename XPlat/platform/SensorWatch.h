// Notices that sensors may have come or gone, cheaply enough to be asked
// several times a second: the USB bus (its hotplug events where libusb offers
// them, else the listing of its device nodes), the emulated interfaces of
// <root>/usb/ and the service pipes of <root>/pipe/. It says only that
// something changed; which sensors there are is the enumeration's to say.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace plat {

class SensorWatch {
public:
    SensorWatch();
    ~SensorWatch();
    SensorWatch(const SensorWatch&) = delete;
    SensorWatch& operator=(const SensorWatch&) = delete;

    // True when anything watched changed since the last call (the first call
    // answers true). Never blocks.
    bool Changed();
    // Whether some service pipe was there at the last Changed: a device
    // service can change its sensors while its pipes stay, so whoever shows
    // them asks it at the same pace.
    bool PipesPresent() const { return m_PipesPresent; }
    // Whether the bus is watched through its hotplug events.
    bool Hotplug() const;

private:
    struct Bus;
    std::unique_ptr<Bus> m_Bus;
    bool m_First = true;
    bool m_PipesPresent = false;
    std::vector<std::string> m_Nodes;
    std::vector<std::string> m_Interfaces;
    std::vector<std::string> m_Pipes;
};

} // namespace plat
