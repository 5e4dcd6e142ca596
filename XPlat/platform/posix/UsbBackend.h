// The kinds of USB sensor interface on Linux, each a table of operations
// (private to posix/). UsbInterfaces.cpp and UsbPipe.cpp hand every public
// operation to the backend that owns the interface path or the pipe handle;
// the backends never see each other.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/UsbPipe.h"

namespace plat {

struct UsbBackend {
    // True when `path` (an interface path, or a pipe path below one) is of
    // this kind. Never blocks.
    bool (*ownsPath)(const std::string& path);
    // True when `pipe` was opened by this backend. Never blocks.
    bool (*ownsHandle)(PipeHandle pipe);
    // Appends this kind's present interface paths in byte order; false when
    // they cannot be listed (nothing appended then). Looks afresh every call.
    bool (*list)(std::vector<std::string>* paths);
    // True when a sensor is present at the interface path right now.
    bool (*isPresent)(const std::string& interfacePath);
    // Where the sensor sits, for messages ("bus 001 port 1.4"); may be empty.
    std::string (*location)(const std::string& interfacePath);
    // Opens the IN (which 0) or OUT (which 1) pipe at pipePath without
    // blocking. kInvalidPipe on failure, errno EACCES when the user may not
    // open the sensor.
    PipeHandle (*open)(const std::string& pipePath, int which);
    // One pipe operation of `length` bytes within timeoutMs (UsbPipe.h says
    // what one operation is for each kind); *count = bytes moved either way.
    // Length 0 completes at once with *count 0.
    bool (*read)(PipeHandle pipe, void* buffer, size_t length, int timeoutMs, size_t* count);
    bool (*write)(PipeHandle pipe, const void* buffer, size_t length, int timeoutMs, size_t* count);
    // Which appearance of the sensor the pipe reaches (UsbPipe.h).
    std::string (*instance)(PipeHandle pipe);
    // Brackets one exchange; begin false (errno set) when it cannot run.
    bool (*beginExchange)(PipeHandle pipe);
    void (*endExchange)(PipeHandle pipe);
    void (*close)(PipeHandle pipe);
};

// Sensors on the USB bus through libusb (UsbLibusb.cpp): interface paths
// usb:<bus>-<port path>:<interface>, handles below kInvalidPipe.
extern const UsbBackend kLibusbBackend;
// Emulated sensors (UsbFifo.cpp): folders of <root>/usb/ holding two FIFOs,
// handles that are file descriptors.
extern const UsbBackend kFifoBackend;

// Every backend in enumeration order: USB devices first, then the FIFOs.
extern const UsbBackend* const kUsbBackends[2];

// The backend for an interface or pipe path, or for a pipe handle; null for
// a handle that no backend opened (kInvalidPipe among them).
const UsbBackend* UsbBackendForPath(const std::string& path);
const UsbBackend* UsbBackendForHandle(PipeHandle pipe);

} // namespace plat
