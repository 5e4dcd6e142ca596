// The host's end of a USB sensor pipe: a FIFO in the interface folder. Every
// operation is bounded by a deadline; an operation that gives up leaves
// nothing pending behind it (its bytes, if any were consumed, are gone).
#pragma once

#include <cstddef>
#include <string>

namespace plat {

using PipeHandle = int;
constexpr PipeHandle kInvalidPipe = -1;

// Opens the OUT pipe (host to sensor) write-only without blocking; fails when
// no sensor keeps its other end open. kInvalidPipe on failure.
PipeHandle OpenUsbPipeForWriting(const std::string& pipePath);

// Opens the IN pipe (sensor to host) read-only without blocking.
// kInvalidPipe on failure, also when the path is not a FIFO.
PipeHandle OpenUsbPipeForReading(const std::string& pipePath);

// Reads exactly `length` bytes, gathering until all arrived; false when
// timeoutMs passes first or the pipe fails. *count = bytes read either way.
// length 0 completes at once with *count 0.
bool ReadPipeExact(PipeHandle pipe, void* buffer, size_t length, int timeoutMs, size_t* count);

// Writes exactly `length` bytes; false when timeoutMs passes first or the
// reader is gone. *count = bytes written either way. length 0 completes at
// once with *count 0. Never raises SIGPIPE.
bool WritePipeExact(PipeHandle pipe, const void* buffer, size_t length, int timeoutMs,
                    size_t* count);

// Discards whatever the pipe holds right now without waiting (a reply the
// sensor sent after an earlier exchange had given up on it); the count dropped.
size_t DrainPipe(PipeHandle pipe);

// Closes a pipe handle; kInvalidPipe is ignored.
void ClosePipe(PipeHandle pipe);

} // namespace plat
