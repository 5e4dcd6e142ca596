// Host end of the USB pipes on Linux: non-blocking FIFO descriptors whose
// every transfer is bounded by poll() deadlines.
#include "platform/UsbPipe.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/PollIo.h"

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

} // namespace

PipeHandle OpenUsbPipeForWriting(const std::string& pipePath) {
    // With no sensor holding the read end the open fails with ENXIO.
    return OpenFifo(pipePath, O_WRONLY);
}

PipeHandle OpenUsbPipeForReading(const std::string& pipePath) {
    return OpenFifo(pipePath, O_RDONLY);
}

bool ReadPipeExact(PipeHandle pipe, void* buffer, size_t length, int timeoutMs, size_t* count) {
    return posixio::ReadExact(pipe, buffer, length, timeoutMs, count);
}

bool WritePipeExact(PipeHandle pipe, const void* buffer, size_t length, int timeoutMs,
                    size_t* count) {
    return posixio::WriteExact(pipe, buffer, length, timeoutMs, count);
}

size_t DrainPipe(PipeHandle pipe) {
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

void ClosePipe(PipeHandle pipe) {
    if (pipe != kInvalidPipe) {
        close(pipe);
    }
}

} // namespace plat
