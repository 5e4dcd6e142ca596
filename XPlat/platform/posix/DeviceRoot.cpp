// Device root on Linux: environment first, then the user's runtime folder.
#include "platform/DeviceRoot.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

bool EnsureFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) == 0) {
        return true;
    }
    struct stat st {};
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string DeviceRoot() {
    const char* root = std::getenv("CORV_DEVICE_ROOT");
    if (root != nullptr && *root != '\0') {
        return root;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        return std::string(runtime) + "/corv";
    }
    return "/tmp/corv-" + std::to_string(getuid());
}

bool EnsureDeviceRoot(std::string* path) {
    std::string root = DeviceRoot();
    if (!EnsureFolder(root, 0700)) {
        return false;
    }
    *path = root;
    return true;
}

bool EnsureDeviceSubfolder(const std::string& name, std::string* path) {
    std::string root;
    if (!EnsureDeviceRoot(&root)) {
        return false;
    }
    std::string folder = root + "/" + name;
    if (!EnsureFolder(folder, 0700)) {
        return false;
    }
    *path = folder;
    return true;
}

} // namespace plat
