// Interface kinds on Linux: device paths of the bus start with "usb:", the
// emulated interfaces are absolute folder paths.
#include "platform/UsbInterfaceKind.h"

#include "platform/UsbInterfaces.h"

#include <cerrno>
#include <unistd.h>

namespace plat {

UsbInterfaceKind KindOfUsbInterface(const std::string& interfacePath) {
    return interfacePath.rfind("usb:", 0) == 0 ? UsbInterfaceKind::Hardware
                                               : UsbInterfaceKind::Emulated;
}

int UsbInterfaceAccessError(const std::string& interfacePath) {
    if (KindOfUsbInterface(interfacePath) == UsbInterfaceKind::Hardware) {
        return 0;
    }
    // The host reads the IN pipe and writes the OUT pipe.
    if (access((interfacePath + "/" + kUsbPipeInName).c_str(), R_OK) != 0 ||
        access((interfacePath + "/" + kUsbPipeOutName).c_str(), W_OK) != 0) {
        return errno;
    }
    return 0;
}

} // namespace plat
