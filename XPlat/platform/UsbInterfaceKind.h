// Which kind of sensor interface a path of the USB enumeration names: a real
// device on the bus or an emulated interface (a folder of two FIFOs).
#pragma once

#include <string>

namespace plat {

enum class UsbInterfaceKind {
    Hardware, // a device on the bus: "usb:<bus>-<port path>:<interface>"
    Emulated, // a folder under <root>/usb/ holding PIPE_0x00 and PIPE_0x01
};

// The kind of an interface path as ListUsbInterfaces gives it.
UsbInterfaceKind KindOfUsbInterface(const std::string& interfacePath);

// Why this user cannot open the interface's pipes, as a system error code
// (EACCES: a pipe it may not read or write), or 0 when nothing is known to
// stand in the way. Opens nothing.
int UsbInterfaceAccessError(const std::string& interfacePath);

} // namespace plat
