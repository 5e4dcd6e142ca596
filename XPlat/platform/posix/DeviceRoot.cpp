// Device root on Linux: environment first, then the user's runtime folder;
// a private subfolder only where owner and modes keep others out.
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

// The device root may be shared (/tmp/corv-<uid> lies in /tmp): it has to
// belong to this user or to the system, and a root that others may write
// must be sticky, so that nobody else can move the work folder away.
bool RootIsSafe(const std::string& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        return false;
    }
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

bool FolderIsPrivate(const std::string& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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
    // Every lock and every sensor search comes here: a subfolder that is
    // there already is one query, not a creation attempt of it and the root.
    std::string folder = DeviceRoot() + "/" + name;
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *path = folder;
        return true;
    }
    std::string root;
    if (!EnsureDeviceRoot(&root)) {
        return false;
    }
    folder = root + "/" + name;
    if (!EnsureFolder(folder, 0700)) {
        return false;
    }
    *path = folder;
    return true;
}

bool EnsurePrivateDeviceFolder(const std::string& name, std::string* path) {
    std::string root;
    if (!EnsureDeviceRoot(&root) || !RootIsSafe(root)) {
        return false;
    }
    const std::string folder = root + "/" + name;
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // Exactly 0700, whatever the umask took away.
        if (::chmod(folder.c_str(), 0700) != 0) {
            return false;
        }
    } else if (errno != EEXIST) {
        return false;
    }
    if (!FolderIsPrivate(folder)) {
        return false;
    }
    *path = folder;
    return true;
}

} // namespace plat
