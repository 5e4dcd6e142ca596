// Sensor end of the USB convention on Linux. Both FIFOs are opened
// read-write by the sensor: that keeps each one connected while no host is
// attached (a host's open of the OUT pipe succeeds, reads block instead of
// seeing end of stream) and lets the interface exist before any host does.
#include "platform/UsbSensorEnd.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DeviceRoot.h"
#include "platform/UsbInterfaces.h"
#include "platform/posix/PollIo.h"

namespace plat {

namespace {

// Room for a whole 64 KiB chunk next to a control block, so that one chunk
// the host writes lands in the FIFO in one piece. Best effort: the system
// may cap it (pipe-max-size).
constexpr int kPipeBytes = 1 << 20;

void RemoveFiles(const std::string& folder) {
    unlink((folder + "/" + kUsbPipeInName).c_str());
    unlink((folder + "/" + kUsbPipeOutName).c_str());
    rmdir(folder.c_str());
}

int OpenSensorSide(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
    }
    return fd;
}

} // namespace

bool CreateUsbSensorInterface(const std::string& name, UsbSensorInterface* out) {
    std::string usb;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        !EnsureDeviceSubfolder("usb", &usb)) {
        return false;
    }
    // Build the interface under a hidden staging name, then rename it into
    // place: enumeration never sees a folder without both pipes.
    const std::string final = usb + "/" + name;
    const std::string staging = usb + "/.staging-" + name + "-" + std::to_string(getpid());
    RemoveFiles(staging);
    if (mkdir(staging.c_str(), 0700) != 0) {
        return false;
    }
    const std::string inPath = staging + "/" + kUsbPipeInName;
    const std::string outPath = staging + "/" + kUsbPipeOutName;
    UsbSensorInterface iface;
    if (mkfifo(inPath.c_str(), 0600) != 0 || mkfifo(outPath.c_str(), 0600) != 0 ||
        (iface.reply = OpenSensorSide(inPath)) < 0 ||
        (iface.request = OpenSensorSide(outPath)) < 0) {
        ClosePipe(iface.reply);
        ClosePipe(iface.request);
        RemoveFiles(staging);
        return false;
    }
    RemoveFiles(final);
    if (rename(staging.c_str(), final.c_str()) != 0) {
        ClosePipe(iface.reply);
        ClosePipe(iface.request);
        RemoveFiles(staging);
        return false;
    }
    iface.path = final;
    *out = iface;
    return true;
}

void WithdrawUsbSensorInterface(UsbSensorInterface* iface) {
    if (!iface->path.empty()) {
        RemoveFiles(iface->path);
    }
    iface->path.clear();
}

void RemoveUsbSensorInterface(UsbSensorInterface* iface) {
    WithdrawUsbSensorInterface(iface);
    ClosePipe(iface->request);
    ClosePipe(iface->reply);
    iface->request = kInvalidPipe;
    iface->reply = kInvalidPipe;
    iface->path.clear();
}

bool WaitForRequestBytes(const UsbSensorInterface& iface, int timeoutMs) {
    pollfd p{iface.request, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0 && (p.revents & POLLIN) != 0;
}

long ReadRequestSome(const UsbSensorInterface& iface, void* buffer, size_t length, int timeoutMs) {
    return posixio::ReadSome(iface.request, buffer, length, timeoutMs);
}

bool WriteReplyExact(const UsbSensorInterface& iface, const void* buffer, size_t length,
                     int timeoutMs) {
    size_t count = 0;
    return posixio::WriteExact(iface.reply, buffer, length, timeoutMs, &count);
}

void DiscardPendingRequestBytes(const UsbSensorInterface& iface) {
    unsigned char scratch[4096];
    while (read(iface.request, scratch, sizeof scratch) > 0) {
    }
}

} // namespace plat
