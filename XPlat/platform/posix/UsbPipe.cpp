// Host end of the USB pipes on Linux: a pipe of a sensor on the USB bus goes
// to posix/UsbLibusb; an emulated one is a non-blocking FIFO descriptor whose
// every transfer is bounded by poll() deadlines. The two kinds of handle
// never collide: libusb tokens are all below kInvalidPipe.
#include "platform/UsbPipe.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/UsbInterfaces.h"
#include "platform/posix/PollIo.h"
#include "platform/posix/UsbLibusb.h"

namespace plat {

namespace {

PipeHandle OpenFifo(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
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

// The interface part of a libusb pipe path, and which pipe it names: 0 IN,
// 1 OUT, -1 neither.
int SplitLibusbPipe(const std::string& pipePath, std::string* interfacePath) {
    const size_t slash = pipePath.rfind('/');
    if (slash == std::string::npos) {
        return -1;
    }
    *interfacePath = pipePath.substr(0, slash);
    const std::string name = pipePath.substr(slash + 1);
    return name == kUsbPipeInName ? 0 : name == kUsbPipeOutName ? 1 : -1;
}

PipeHandle OpenLibusbPipe(const std::string& pipePath, int wanted) {
    std::string interfacePath;
    if (SplitLibusbPipe(pipePath, &interfacePath) != wanted) {
        errno = ENOENT;
        return kInvalidPipe;
    }
    const int token = usbhost::OpenPipe(interfacePath, wanted);
    return usbhost::IsToken(token) ? token : kInvalidPipe;
}

} // namespace

PipeHandle OpenUsbPipeForWriting(const std::string& pipePath) {
    if (usbhost::IsLibusbPath(pipePath)) {
        return OpenLibusbPipe(pipePath, 1);
    }
    // With no sensor holding the read end the open fails with ENXIO.
    return OpenFifo(pipePath, O_WRONLY);
}

PipeHandle OpenUsbPipeForReading(const std::string& pipePath) {
    if (usbhost::IsLibusbPath(pipePath)) {
        return OpenLibusbPipe(pipePath, 0);
    }
    return OpenFifo(pipePath, O_RDONLY);
}

bool ReadPipeExact(PipeHandle pipe, void* buffer, size_t length, int timeoutMs, size_t* count) {
    if (usbhost::IsToken(pipe)) {
        return usbhost::Read(pipe, buffer, length, timeoutMs, count);
    }
    return posixio::ReadExact(pipe, buffer, length, timeoutMs, count);
}

bool WritePipeExact(PipeHandle pipe, const void* buffer, size_t length, int timeoutMs,
                    size_t* count) {
    if (usbhost::IsToken(pipe)) {
        return usbhost::Write(pipe, buffer, length, timeoutMs, count);
    }
    return posixio::WriteExact(pipe, buffer, length, timeoutMs, count);
}

size_t DrainPipe(PipeHandle pipe) {
    if (usbhost::IsToken(pipe)) {
        return usbhost::Drain(pipe);
    }
    size_t dropped = 0;
    unsigned char scrap[4096];
    for (;;) {
        const long got = posixio::ReadSome(pipe, scrap, sizeof scrap, 0);
        if (got <= 0) {
            return dropped;
        }
        dropped += static_cast<size_t>(got);
    }
}

bool BeginUsbExchange(PipeHandle pipe) {
    return !usbhost::IsToken(pipe) || usbhost::BeginExchange(pipe);
}

void EndUsbExchange(PipeHandle pipe) {
    if (usbhost::IsToken(pipe)) {
        usbhost::EndExchange(pipe);
    }
}

void ClosePipe(PipeHandle pipe) {
    if (usbhost::IsToken(pipe)) {
        usbhost::Close(pipe);
    } else if (pipe != kInvalidPipe) {
        close(pipe);
    }
}

} // namespace plat
