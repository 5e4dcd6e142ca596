// Work file folders on Linux: access checks by the effective user, and the
// private folder in the device root.
#include "platform/PrivateFolder.h"

#include "platform/DeviceRoot.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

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

bool FolderWritable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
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
