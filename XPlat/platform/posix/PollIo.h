// Deadline-bounded reads and writes on non-blocking descriptors, shared by the
// POSIX halves of the pipe mechanisms. Internal to the platform layer.
#pragma once

#include <cstddef>

namespace plat {
namespace posixio {

// Milliseconds of the monotonic clock.
long long NowMs();

// Reads until `length` bytes arrived; false on time-out, end of stream or an
// error. *count = bytes read.
bool ReadExact(int fd, void* buffer, size_t length, int timeoutMs, size_t* count);

// Writes until `length` bytes went out; false on time-out or error (a reader
// that went away is an error, and raises no SIGPIPE). *count = bytes written.
bool WriteExact(int fd, const void* buffer, size_t length, int timeoutMs, size_t* count);

// One read of at most `length` bytes once some are readable within timeoutMs:
// the count read, 0 on time-out, -1 on error or end of stream.
long ReadSome(int fd, void* buffer, size_t length, int timeoutMs);

} // namespace posixio
} // namespace plat
