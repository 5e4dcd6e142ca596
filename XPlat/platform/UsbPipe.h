// The host's end of a USB sensor pipe. A pipe path is an interface path (see
// UsbInterfaces.h) + "/" + the pipe name. Every operation is bounded by a
// time-out; an operation that gives up leaves nothing pending behind it (its
// bytes, if any were consumed, are gone).
//  - On a sensor on the USB bus, a pipe operation of N bytes is one bulk
//    transfer of N bytes; a transfer that times out is cancelled and its
//    completion collected before the call returns, with the count of what
//    it moved. A short IN transfer completes with its real count. A
//    zero-length packet, which a device sends after a transfer whose length
//    is a multiple of the endpoint's packet size, ends nothing: an IN
//    operation of N > 0 bytes passes over it.
//  - On an emulated interface (FIFOs) an operation of N bytes completes only
//    when all N bytes have moved.
// Either way an operation of 0 bytes completes at once with count 0.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// An opaque token for an open pipe; it fits a 32-bit handle slot.
using PipeHandle = int;
constexpr PipeHandle kInvalidPipe = -1;

// Opens the OUT pipe (host to sensor) without blocking; fails when no sensor
// is behind it. kInvalidPipe on failure, with errno EACCES when the user may
// not open the sensor. The IN and OUT pipe that one thread opens of one USB
// device, one after the other, belong together: they share the device, and
// BeginUsbExchange on either claims it for both.
PipeHandle OpenUsbPipeForWriting(const std::string& pipePath);

// Opens the IN pipe (sensor to host) without blocking.
// kInvalidPipe on failure, also when an emulated pipe is not a FIFO.
PipeHandle OpenUsbPipeForReading(const std::string& pipePath);

// Reads `length` bytes; false when timeoutMs passes first or the pipe fails.
// *count = bytes read either way (see above for what one operation is).
bool ReadPipeExact(PipeHandle pipe, void* buffer, size_t length, int timeoutMs, size_t* count);

// Writes `length` bytes; false when timeoutMs passes first or the reader is
// gone. *count = bytes written either way. Never raises SIGPIPE.
bool WritePipeExact(PipeHandle pipe, const void* buffer, size_t length, int timeoutMs,
                    size_t* count);

// Which appearance of the sensor the pipe reaches: the same text for every
// pipe opened to it, another once the sensor left and came back (a new
// device on the bus, FIFOs made anew). Empty when the pipe is not open.
std::string UsbPipeInstance(PipeHandle pipe);

// Brackets one exchange on a pipe pair. On a sensor on the USB bus the
// interface is claimed (a bound kernel driver detached for the time of the
// claim) and released again, because the kernel grants one claim at a time
// while connections nest and processes share the sensor: call them inside
// the sensor's lock. False (errno EBUSY when another holds the claim) when
// the exchange cannot run. Nothing happens for emulated interfaces.
bool BeginUsbExchange(PipeHandle pipe);
void EndUsbExchange(PipeHandle pipe);

// Closes a pipe handle; kInvalidPipe is ignored.
void ClosePipe(PipeHandle pipe);

} // namespace plat
