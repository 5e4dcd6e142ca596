// The sensor's end of the USB convention, for the emulator: it creates an
// interface folder with its two FIFOs, keeps them open while the interface is
// present and removes it again.
#pragma once

#include <cstddef>
#include <string>

#include "platform/UsbPipe.h"

namespace plat {

struct UsbSensorInterface {
    std::string path;                  // <root>/usb/<name>
    PipeHandle request = kInvalidPipe; // PIPE_0x01, read by the sensor
    PipeHandle reply = kInvalidPipe;   // PIPE_0x00, written by the sensor
};

// Creates <root>/usb/<name>/ with both FIFOs (mode 0600) and opens them so
// they stay connected while no host is attached. The folder appears with both
// pipes already open, so a host never sees half an interface. False (and
// nothing left behind) on failure; an interface already there is replaced.
bool CreateUsbSensorInterface(const std::string& name, UsbSensorInterface* out);

// Removes the FIFOs and the folder but keeps both pipes open, so a reply can
// still reach the host that is attached while no new host finds the sensor.
void WithdrawUsbSensorInterface(UsbSensorInterface* iface);

// Closes both pipes and removes the FIFOs and the folder. Safe to repeat.
void RemoveUsbSensorInterface(UsbSensorInterface* iface);

// Waits up to timeoutMs for request bytes; true when some can be read.
bool WaitForRequestBytes(const UsbSensorInterface& iface, int timeoutMs);

// One read of at most `length` request bytes, waiting up to timeoutMs for
// the first of them. Returns the count read (0 on time-out), -1 on failure.
long ReadRequestSome(const UsbSensorInterface& iface, void* buffer, size_t length, int timeoutMs);

// Writes reply bytes, waiting up to timeoutMs for the host to make room.
bool WriteReplyExact(const UsbSensorInterface& iface, const void* buffer, size_t length,
                     int timeoutMs);

// Throws away request bytes that are already waiting (after a broken request).
void DiscardPendingRequestBytes(const UsbSensorInterface& iface);

} // namespace plat
