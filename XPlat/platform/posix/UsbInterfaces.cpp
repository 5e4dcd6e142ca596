// USB sensor interfaces on Linux: real sensors on the USB bus (posix/UsbLibusb)
// first, then the folders under <root>/usb/ holding two FIFOs.
#include "platform/UsbInterfaces.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/DeviceRoot.h"
#include "platform/posix/UsbLibusb.h"

namespace plat {

const char* const kUsbPipeInName = "PIPE_0x00";
const char* const kUsbPipeOutName = "PIPE_0x01";

namespace {

bool IsFifo(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace

bool IsUsbInterfacePresent(const std::string& interfacePath) {
    if (usbhost::IsLibusbPath(interfacePath)) {
        return usbhost::IsPresent(interfacePath);
    }
    return IsFifo(interfacePath + "/" + kUsbPipeInName) &&
           IsFifo(interfacePath + "/" + kUsbPipeOutName);
}

std::string UsbInterfaceLocation(const std::string& interfacePath) {
    return usbhost::Location(interfacePath);
}

bool ListUsbInterfaces(std::vector<std::string>* paths) {
    paths->clear();
    usbhost::ListInterfaces(paths);
    const std::string folder = DeviceRoot() + "/usb";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT) {
            return true;
        }
        paths->clear();
        return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.emplace_back(entry->d_name);
        }
        errno = 0;
    }
    const bool failed = errno != 0;
    closedir(dir);
    if (failed) {
        paths->clear();
        return false;
    }
    // std::string compares as unsigned bytes, the order strcmp gives.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        if (IsUsbInterfacePresent(path)) {
            paths->push_back(path);
        }
    }
    return true;
}

} // namespace plat
