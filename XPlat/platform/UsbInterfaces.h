// Enumeration of the present USB sensor interfaces, of two kinds that the
// layer above never tells apart:
//  - real sensors on the USB bus (libusb), interface path
//    usb:<bus>-<port path>:<interface>, e.g. usb:001-1.4:0;
//  - emulated sensors: a subfolder of <root>/usb/ that holds both pipes
//    (PIPE_0x00, PIPE_0x01) as FIFOs; the interface path is the folder's.
// The sensor index is the position in the list: USB devices first, by
// interface path in byte order, then the folders in byte order of their
// names. Every call looks afresh; nothing is remembered between calls.
#pragma once

#include <string>
#include <vector>

namespace plat {

// Name of the IN pipe (sensor to host) and of the OUT pipe (host to sensor).
extern const char* const kUsbPipeInName;
extern const char* const kUsbPipeOutName;

// Fills *paths with the interface paths of the present sensors in index
// order. No USB on the machine and a missing <root>/usb/ are zero sensors
// (true, empty list); false when the folder exists but cannot be read.
bool ListUsbInterfaces(std::vector<std::string>* paths);

// True when a sensor is present at `interfacePath` right now.
bool IsUsbInterfacePresent(const std::string& interfacePath);

// Where a sensor on the USB bus sits, for messages: "bus 001 port 1.4".
// Empty for an emulated interface.
std::string UsbInterfaceLocation(const std::string& interfacePath);

} // namespace plat
