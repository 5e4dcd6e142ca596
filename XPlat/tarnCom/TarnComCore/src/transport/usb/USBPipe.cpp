// USB sensor pipes through the platform layer's interface enumeration.
#include "transport/usb/USBPipe.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/UsbInterfaces.h"

int USBPipe::CountDevices(std::vector<std::string>* paths) {
    if (!plat::ListUsbInterfaces(paths)) {
        // Drops whatever a failed listing may have added, so -1 always comes with an empty list.
        paths->clear();
        return -1;
    }
    return static_cast<int>(paths->size());
}

plat::PipeHandle USBPipe::OpenPipe(int which, const std::string& interfacePath) {
    if (interfacePath.empty() || interfacePath.size() > static_cast<size_t>(kMaxPipePath)) {
        return plat::kInvalidPipe;
    }
    const char* pipeName = nullptr;
    if (which == 0) {
        pipeName = plat::kUsbPipeInName;
    } else if (which == 1) {
        pipeName = plat::kUsbPipeOutName;
    } else {
        return plat::kInvalidPipe;
    }
    const std::string pipePath = interfacePath + "/" + pipeName;
    // Checked again because the separator and pipe name add to the length: an interface path of
    // 259 characters passes the first check but is too long once joined.
    if (pipePath.size() > static_cast<size_t>(kMaxPipePath)) {
        return plat::kInvalidPipe;
    }
    const plat::PipeHandle pipe =
        which == 0 ? plat::OpenUsbPipeForReading(pipePath) : plat::OpenUsbPipeForWriting(pipePath);
    // errno is read straight after the failed open, before another call can change it. The hint is
    // extra: the caller still gets kInvalidPipe.
    if (pipe == plat::kInvalidPipe && errno == EACCES) {
        const std::string where = plat::UsbInterfaceLocation(interfacePath);
        if (!where.empty()) {
            std::fprintf(stderr,
                         "No permission to open the USB sensor at %s: install "
                         "70-corv-sensor.rules and join the plugdev group (see README)\n",
                         where.c_str());
        }
    }
    return pipe;
}

// For a length of 12, 5 bytes arriving gives false with a count of 5, while a successful transfer
// of 0 bytes gives true. Callers therefore compare the count too, as TransportUSB::ReadBytes does
// before it tries again.
bool USBPipe::ReadPipe(plat::PipeHandle pipe, uint8_t* buffer, uint32_t length, uint32_t* count,
                       int timeoutMs) {
    size_t done = 0;
    const bool ok = plat::ReadPipeExact(pipe, buffer, length, timeoutMs, &done);
    *count = static_cast<uint32_t>(done);
    // A transfer that ended short of its length is a failed one.
    return ok && (done == 0 || done == length);
}

bool USBPipe::WritePipe(plat::PipeHandle pipe, const uint8_t* buffer, uint32_t length,
                        uint32_t* count) {
    size_t done = 0;
    const bool ok = plat::WritePipeExact(pipe, buffer, length, kTransferTimeoutMs, &done);
    *count = static_cast<uint32_t>(done);
    // Stricter than the read: 0 bytes written passes only when length is 0, as for the empty last
    // piece of a 131072-byte write in 64 KiB chunks.
    return ok && done == length;
}
