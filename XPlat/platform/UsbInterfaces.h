// Enumeration of the present USB sensor interfaces. An interface is a
// subfolder of <root>/usb/ that holds both pipes (PIPE_0x00, PIPE_0x01) as
// FIFOs; its position in byte order of the folder names is the sensor index.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Name of the IN pipe (sensor to host) and of the OUT pipe (host to sensor).
extern const char* const kUsbPipeInName;
extern const char* const kUsbPipeOutName;

// Fills *paths with the absolute interface paths of the present sensors in
// index order. A missing <root>/usb/ is zero sensors (true, empty list);
// false when the folder exists but cannot be read.
bool ListUsbInterfaces(std::vector<std::string>* paths);

// True when `interfacePath` holds both pipes as FIFOs.
bool IsUsbInterfacePresent(const std::string& interfacePath);

} // namespace plat
