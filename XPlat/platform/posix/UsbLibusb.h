// The libusb half of the USB sensor interfaces (private to posix/): real
// sensors on the USB bus, named usb:<bus>-<port path>:<interface>. The public
// operations in UsbInterfaces.h and UsbPipe.h hand interfaces of this form
// here and keep the FIFO interfaces of <root>/usb/ to themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {
namespace usbhost {

// The prefix of every libusb interface path.
extern const char* const kPathPrefix;

// True when `path` names a libusb interface (starts with "usb:").
bool IsLibusbPath(const std::string& path);

// Vendor and product identifier pair of a sensor model.
struct IdPair {
    uint16_t vendor;
    uint16_t product;
};

// The identifiers that make a USB device a sensor: CORV_USB_IDS when set and
// not empty (malformed pairs are left out, each named once on standard
// error), else the built-in table.
std::vector<IdPair> SensorIds();

// Parses a CORV_USB_IDS text ("vvvv:pppp,vvvv:pppp", hex). Malformed pairs
// are left out and copied to *malformed.
std::vector<IdPair> ParseIdList(const std::string& text, std::vector<std::string>* malformed);

// Appends the interface paths of the sensors on the USB bus, sorted in byte
// order. A machine without USB (no usbfs, libusb cannot start) has none.
void ListInterfaces(std::vector<std::string>* paths);

// True when a sensor is at that interface path right now.
bool IsPresent(const std::string& path);

// "bus 001 port 1.4" for usb:001-1.4:0; empty for any other path.
std::string Location(const std::string& path);

// Pipe handles of libusb interfaces: tokens that never collide with a FIFO
// descriptor (they are all below kInvalidPipe).
bool IsToken(int handle);

// Opens the IN (which 0) or OUT (which 1) pipe of the interface. The two pipes
// that one thread opens of one interface, one after the other, share one
// opened device, which the exchange claims. -1 on failure, errno EACCES when
// the user may not open the device, ENODEV when it is not there.
int OpenPipe(const std::string& path, int which);

// One bulk transfer of `length` bytes with that time-out; *count is what it
// moved. A transfer that times out is cancelled and reaped before this
// returns. length 0 completes at once without a transfer.
bool Read(int token, void* buffer, size_t length, int timeoutMs, size_t* count);
bool Write(int token, const void* buffer, size_t length, int timeoutMs, size_t* count);

// After an IN transfer was given up, the device may still send what it was
// asked for; this reads and drops it. Nothing is done (and no time spent)
// when the last IN transfer completed normally. Returns the bytes dropped.
size_t Drain(int token);

// Claims the interface for one exchange (detaching a bound kernel driver for
// the time of the claim), and releases it again.
bool BeginExchange(int token);
void EndExchange(int token);

void Close(int token);

} // namespace usbhost
} // namespace plat
