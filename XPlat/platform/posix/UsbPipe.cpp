// Host end of the USB pipes on Linux: every operation goes to the backend
// that opened the pipe (posix/UsbBackend.h). Their handles never collide:
// FIFO descriptors are 0 and up, libusb pipes below kInvalidPipe.
#include "platform/UsbPipe.h"

#include <cerrno>

#include "platform/posix/UsbBackend.h"

namespace plat {

namespace {

PipeHandle Open(const std::string& pipePath, int which) {
    const UsbBackend* backend = UsbBackendForPath(pipePath);
    if (backend == nullptr) {
        errno = ENOENT;
        return kInvalidPipe;
    }
    const PipeHandle pipe = backend->open(pipePath, which);
    return backend->ownsHandle(pipe) ? pipe : kInvalidPipe;
}

bool Unopened(size_t* count) {
    *count = 0;
    errno = EBADF;
    return false;
}

} // namespace

PipeHandle OpenUsbPipeForWriting(const std::string& pipePath) {
    return Open(pipePath, 1);
}

PipeHandle OpenUsbPipeForReading(const std::string& pipePath) {
    return Open(pipePath, 0);
}

bool ReadPipeExact(PipeHandle pipe, void* buffer, size_t length, int timeoutMs, size_t* count) {
    const UsbBackend* backend = UsbBackendForHandle(pipe);
    return backend != nullptr ? backend->read(pipe, buffer, length, timeoutMs, count)
                              : Unopened(count);
}

bool WritePipeExact(PipeHandle pipe, const void* buffer, size_t length, int timeoutMs,
                    size_t* count) {
    const UsbBackend* backend = UsbBackendForHandle(pipe);
    return backend != nullptr ? backend->write(pipe, buffer, length, timeoutMs, count)
                              : Unopened(count);
}

std::string UsbPipeInstance(PipeHandle pipe) {
    const UsbBackend* backend = UsbBackendForHandle(pipe);
    return backend != nullptr ? backend->instance(pipe) : std::string();
}

bool BeginUsbExchange(PipeHandle pipe) {
    const UsbBackend* backend = UsbBackendForHandle(pipe);
    if (backend == nullptr) {
        errno = EBADF;
        return false;
    }
    return backend->beginExchange(pipe);
}

void EndUsbExchange(PipeHandle pipe) {
    const UsbBackend* backend = UsbBackendForHandle(pipe);
    if (backend != nullptr) {
        backend->endExchange(pipe);
    }
}

void ClosePipe(PipeHandle pipe) {
    const UsbBackend* backend = UsbBackendForHandle(pipe);
    if (backend != nullptr) {
        backend->close(pipe);
    }
}

} // namespace plat
