// Service pipes as local stream sockets: the client end used by the device
// access library and the server end used by the emulated device service.
//
// A pipe path has the form \\HOST\PIPE\NAME. HOST "." is this machine and
// names the socket <device root>/pipe/NAME; any other host is not reachable
// and behaves like a pipe that does not exist.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// One end of a connected or listening socket; kNoSocket when there is none.
// What backs it stays in the platform half.
struct SocketEnd;
using SocketHandle = SocketEnd*;
constexpr SocketHandle kNoSocket = nullptr;

enum class SocketConnect {
    Ok,      // connected; the handle is set
    Missing, // no such pipe (no socket file, nobody listening, other host)
    Busy,    // every instance is taken (the listener's backlog is full)
    Failed,  // anything else; the error code says what
};

// Socket file for a pipe path of this machine; false for another host or a malformed path.
bool SocketPathForPipe(const std::string& pipePath, std::string* socketPath);

// Socket file for the pipe NAME on this machine (<root>/pipe/NAME); false for an unusable name.
bool SocketPathForName(const std::string& name, std::string* socketPath);

// One connect attempt that never blocks; on failure *err holds the system error code.
SocketConnect SocketTryConnect(const std::string& pipePath, SocketHandle* out, int* err);

// Retries the connect until it succeeds or timeoutMs passed (Busy with ETIMEDOUT then);
// Missing or Failed end the wait at once.
SocketConnect SocketWaitConnect(const std::string& pipePath, int timeoutMs, SocketHandle* out,
                                int* err);

// Writes all n bytes within timeoutMs; a closed peer fails (EPIPE) without raising a signal.
bool SocketWrite(SocketHandle s, const void* data, size_t n, int timeoutMs, int* err);

// Reads until n bytes arrived (true), the peer closed (false, EPIPE) or timeoutMs
// passed (false, ETIMEDOUT); *got counts the bytes stored either way. n == 0 succeeds at once.
bool SocketRead(SocketHandle s, void* data, size_t n, int timeoutMs, size_t* got, int* err);

// Closes a handle; kNoSocket is ignored.
void SocketClose(SocketHandle s);

// Server end: binds <root>/pipe/NAME (replacing a stale socket file) and listens with
// the given backlog; creates the pipe folder (0700) when needed.
bool SocketListen(const std::string& name, int backlog, SocketHandle* out, int* err);

// Waits up to timeoutMs for the next connection on a listener; kNoSocket on time-out or error.
SocketHandle SocketAccept(SocketHandle listener, int timeoutMs);

// Waits up to timeoutMs until the socket has bytes to read or its peer closed.
bool SocketReadable(SocketHandle s, int timeoutMs);

// Removes the socket file of the pipe NAME; a missing file is not an error.
void SocketUnlink(const std::string& name);

} // namespace plat
