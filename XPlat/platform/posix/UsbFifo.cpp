// Emulated USB sensors: an interface is a folder of <root>/usb/ holding both
// pipes as FIFOs, a pipe a non-blocking descriptor whose every operation is
// bounded by poll() deadlines and moves all of its bytes or fails.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DeviceRoot.h"
#include "platform/UsbInterfaces.h"
#include "platform/posix/PollIo.h"
#include "platform/posix/UsbBackend.h"

namespace plat {

namespace {

bool IsFifo(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool OwnsPath(const std::string& path) {
    return !kLibusbBackend.ownsPath(path);
}

bool OwnsHandle(PipeHandle pipe) {
    return pipe >= 0;
}

bool IsPresent(const std::string& interfacePath) {
    return IsFifo(interfacePath + "/" + kUsbPipeInName) &&
           IsFifo(interfacePath + "/" + kUsbPipeOutName);
}

bool List(std::vector<std::string>* paths) {
    const std::string folder = DeviceRoot() + "/usb";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        // No folder is no emulated sensor, not a failure.
        return errno == ENOENT;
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
        return false;
    }
    // std::string compares as unsigned bytes, the order strcmp gives.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = folder + "/" + name;
        if (IsPresent(path)) {
            paths->push_back(path);
        }
    }
    return true;
}

std::string Location(const std::string&) {
    return std::string();
}

PipeHandle Open(const std::string& pipePath, int which) {
    // With no sensor holding the read end, opening the OUT pipe fails with
    // ENXIO.
    const int flags = which == 0 ? O_RDONLY : O_WRONLY;
    int fd = open(pipePath.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return kInvalidPipe;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        // Only a FIFO is a sensor pipe; anything else under that name is not
        // written to or read from.
        close(fd);
        errno = ENODEV;
        return kInvalidPipe;
    }
    return fd;
}

bool Read(PipeHandle pipe, void* buffer, size_t length, int timeoutMs, size_t* count) {
    return posixio::ReadExact(pipe, buffer, length, timeoutMs, count);
}

bool Write(PipeHandle pipe, const void* buffer, size_t length, int timeoutMs, size_t* count) {
    return posixio::WriteExact(pipe, buffer, length, timeoutMs, count);
}

// The FIFO itself: an emulator that starts again makes its FIFOs anew.
std::string Instance(PipeHandle pipe) {
    struct stat st {};
    if (fstat(pipe, &st) != 0) {
        return std::string();
    }
    return "fifo-" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// A FIFO has no claim: any number of hosts may write to it, and the
// per-sensor lock alone keeps their exchanges apart.
bool BeginExchange(PipeHandle) {
    return true;
}

void EndExchange(PipeHandle) {}

void Close(PipeHandle pipe) {
    close(pipe);
}

} // namespace

const UsbBackend kFifoBackend = {OwnsPath, OwnsHandle, List,     IsPresent,     Location,    Open,
                                 Read,     Write,      Instance, BeginExchange, EndExchange, Close};

} // namespace plat
