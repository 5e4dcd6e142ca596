// What a sensor (or a hub) on the mocked USB bus looks like: descriptor
// bytes, the layouts a test can choose, and the testbed record umockdev
// builds the device from. Pure functions of their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mockusb {

struct Endpoint {
    uint8_t address;
    uint8_t attributes; // 2 bulk, 3 interrupt
    uint16_t maxPacket;
};

struct Interface {
    uint8_t number;
    uint8_t interfaceClass;
    std::vector<Endpoint> endpoints;
};

// The descriptor layouts a test can ask for; only "sensor" and
// "vendor-second" are sensors.
struct Layout {
    const char* name;
    std::vector<Interface> interfaces;
    uint8_t iface; // the interface the sensor serves
};

// The 18-byte device descriptor.
std::vector<uint8_t> DeviceDescriptor(uint16_t vendor, uint16_t product, uint8_t deviceClass);

// Configuration 1 with these interfaces (first alternate setting each).
std::vector<uint8_t> ConfigDescriptor(const std::vector<Interface>& interfaces);

// The layout of that name, or null.
const Layout* FindLayout(const std::string& name);

// "1", "2", "1.4": 1 to 7 port numbers of 1 to 15.
bool ValidPortPath(const std::string& text);

// The sysfs path of the device at a port path of bus 1:
// 1.4 -> /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.4
std::string DevicePath(const std::string& portPath);

// The umockdev description of a device: its node with the descriptors,
// udev properties and sysfs attributes.
std::string Record(const std::string& devpath, const std::string& sysPath, int devnum,
                   uint16_t vendor, uint16_t product, const std::vector<uint8_t>& descriptors);

} // namespace mockusb
