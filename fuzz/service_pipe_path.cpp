// Pipe paths and pipe names come from the device service (the names reply)
// and from XDClientName: whatever they hold, a local pipe must map to one
// entry directly inside <root>/pipe, and anything else must not map at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/DeviceRoot.h"
#include "platform/ServiceSocket.h"

namespace {

void CheckInsidePipeFolder(const std::string& socketPath) {
    const std::string folder = plat::DeviceRoot() + "/pipe/";
    if (socketPath.compare(0, folder.size(), folder) != 0) {
        std::abort();
    }
    const std::string name = socketPath.substr(folder.size());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("CORV_DEVICE_ROOT", "/nonexistent/corv-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string path;
    if (plat::SocketPathForPipe(input, &path)) {
        CheckInsidePipeFolder(path);
    }
    if (plat::SocketPathForPipe("\\\\.\\PIPE\\" + input, &path)) {
        CheckInsidePipeFolder(path);
    }
    if (plat::SocketPathForName(input, &path)) {
        CheckInsidePipeFolder(path);
    }
    return 0;
}
