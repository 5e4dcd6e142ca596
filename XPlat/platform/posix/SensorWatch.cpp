// The sensor watch on Linux: libusb hotplug events for the bus where they are
// offered, else the names of the nodes below /dev/bus/usb (a device that comes
// gets a new number, so a new name); the FIFO interfaces and the pipe sockets
// of the device root by their listings.
#include "platform/SensorWatch.h"

#include "platform/DeviceRoot.h"
#include "platform/posix/UsbBackend.h"

#include <algorithm>
#include <cstring>

#include <dirent.h>

namespace plat {

namespace {

const char kBusNodes[] = "/dev/bus/usb";

// The sorted names in folder (with prefix before each); empty when it cannot
// be read, which is what a folder that is not there means here.
void AddNames(const std::string& folder, const std::string& prefix,
              std::vector<std::string>* names) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names->push_back(prefix + entry->d_name);
        }
    }
    closedir(dir);
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    AddNames(folder, std::string(), &names);
    std::sort(names.begin(), names.end());
    return names;
}

// Every device node of every bus: "001/002".
std::vector<std::string> BusNodes() {
    std::vector<std::string> nodes;
    for (const std::string& bus : Names(kBusNodes)) {
        AddNames(std::string(kBusNodes) + "/" + bus, bus + "/", &nodes);
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

// Replaces *held with now; true when they differed.
bool Update(std::vector<std::string>* held, std::vector<std::string> now) {
    if (*held == now) {
        return false;
    }
    *held = std::move(now);
    return true;
}

} // namespace

struct SensorWatch::Bus {
    UsbHotplugWatch* hotplug = nullptr;
    ~Bus() { CloseUsbHotplugWatch(hotplug); }
};

SensorWatch::SensorWatch() : m_Bus(new Bus) {
    m_Bus->hotplug = OpenUsbHotplugWatch();
}

SensorWatch::~SensorWatch() = default;

bool SensorWatch::Hotplug() const {
    return m_Bus->hotplug != nullptr;
}

bool SensorWatch::Changed() {
    bool changed = m_First;
    m_First = false;
    if (m_Bus->hotplug != nullptr) {
        changed = UsbHotplugChanged(m_Bus->hotplug) || changed;
    } else {
        changed = Update(&m_Nodes, BusNodes()) || changed;
    }
    std::vector<std::string> interfaces;
    if (!kFifoBackend.list(&interfaces)) {
        interfaces.clear();
    }
    changed = Update(&m_Interfaces, std::move(interfaces)) || changed;
    const std::string root = DeviceRoot();
    changed = Update(&m_Pipes, Names(root + "/pipe")) || changed;
    m_PipesPresent = !m_Pipes.empty();
    return changed;
}

} // namespace plat
