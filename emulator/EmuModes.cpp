// The mode registry and the sensor description shared by all modes.
#include "EmuModes.h"

#include <cerrno>
#include <cstdlib>

bool ParseEmuNumber(const std::string& text, long long low, long long high, long long* value) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || n < low || n > high) {
        return false;
    }
    *value = n;
    return true;
}

SensorSettings* EmuSetup::AddSensor(const std::string& link, const std::string& name) {
    sensors.push_back(std::make_unique<SensorSettings>());
    current = sensors.back().get();
    current->link = link;
    current->name = name;
    return current;
}

std::vector<SensorSettings*> EmuSetup::SensorsOf(const std::string& link) const {
    std::vector<SensorSettings*> found;
    for (const auto& sensor : sensors) {
        if (sensor->link == link) {
            found.push_back(sensor.get());
        }
    }
    return found;
}

namespace {

// Never destroyed: modes live for the whole program, and a registry torn
// down at exit would leave them unreachable (a leak report) for no gain.
std::vector<EmuMode*>& Registry() {
    static std::vector<EmuMode*>* modes = new std::vector<EmuMode*>();
    return *modes;
}

} // namespace

bool RegisterEmuMode(EmuMode* mode) {
    Registry().push_back(mode);
    return true;
}

const std::vector<EmuMode*>& EmuModes() {
    return Registry();
}
