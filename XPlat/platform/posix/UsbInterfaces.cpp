// USB sensor interfaces on Linux: the list is each backend's interfaces in
// turn (posix/UsbBackend.h: sensors on the USB bus, then the FIFO folders);
// every other question goes to the backend that owns the path.
#include "platform/UsbInterfaces.h"

#include "platform/posix/UsbBackend.h"

namespace plat {

const char* const kUsbPipeInName = "PIPE_0x00";
const char* const kUsbPipeOutName = "PIPE_0x01";

const UsbBackend* const kUsbBackends[2] = {&kLibusbBackend, &kFifoBackend};

const UsbBackend* UsbBackendForPath(const std::string& path) {
    for (const UsbBackend* backend : kUsbBackends) {
        if (backend->ownsPath(path)) {
            return backend;
        }
    }
    return nullptr;
}

const UsbBackend* UsbBackendForHandle(PipeHandle pipe) {
    for (const UsbBackend* backend : kUsbBackends) {
        if (backend->ownsHandle(pipe)) {
            return backend;
        }
    }
    return nullptr;
}

bool ListUsbInterfaces(std::vector<std::string>* paths) {
    paths->clear();
    for (const UsbBackend* backend : kUsbBackends) {
        if (!backend->list(paths)) {
            paths->clear();
            return false;
        }
    }
    return true;
}

bool IsUsbInterfacePresent(const std::string& interfacePath) {
    const UsbBackend* backend = UsbBackendForPath(interfacePath);
    return backend != nullptr && backend->isPresent(interfacePath);
}

std::string UsbInterfaceLocation(const std::string& interfacePath) {
    const UsbBackend* backend = UsbBackendForPath(interfacePath);
    return backend != nullptr ? backend->location(interfacePath) : std::string();
}

} // namespace plat
