// Service pipes on Linux: Unix stream sockets under <device root>/pipe/.
#include "platform/ServiceSocket.h"

#include "platform/DeviceRoot.h"
#include "platform/posix/FileHandle.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {

// The socket's descriptor, closed with the end.
struct SocketEnd {
    posixio::FileHandle fd;
};

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for a free instance retries its connect.
constexpr int kWaitRetryMs = 10;

// Milliseconds until the deadline, rounded up so a wait never ends early.
int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>((left.count() + 999) / 1000) : 0;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != b[i]) {
            return false;
        }
    }
    return true;
}

bool FillAddress(const std::string& socketPath, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof(*addr));
    addr->sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(addr->sun_path)) {
        return false;
    }
    std::memcpy(addr->sun_path, socketPath.c_str(), socketPath.size() + 1);
    return true;
}

// The descriptor of s; -1 for kNoSocket, which the system calls then refuse
// (or, for poll, ignore) by themselves.
int Fd(SocketHandle s) {
    return s != kNoSocket ? s->fd.Fd() : -1;
}

SocketHandle Own(int fd) {
    return new SocketEnd{posixio::FileHandle(fd)};
}

// Waits for `events` on s until the deadline; false on time-out.
bool PollUntil(SocketHandle s, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{Fd(s), events, 0};
        int r = ::poll(&p, 1, MsLeft(deadline));
        if (r > 0) {
            return true;
        }
        if (r == 0) {
            return false;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

} // namespace

bool SocketPathForName(const std::string& name, std::string* socketPath) {
    // The name comes from the device service; it must stay a single entry of
    // the pipe folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return false;
    }
    *socketPath = DeviceRoot() + "/pipe/" + name;
    return true;
}

bool SocketPathForPipe(const std::string& pipePath, std::string* socketPath) {
    if (pipePath.size() < 2 || pipePath[0] != '\\' || pipePath[1] != '\\') {
        return false;
    }
    size_t hostEnd = pipePath.find('\\', 2);
    if (hostEnd == std::string::npos) {
        return false;
    }
    size_t kindEnd = pipePath.find('\\', hostEnd + 1);
    if (kindEnd == std::string::npos) {
        return false;
    }
    std::string host = pipePath.substr(2, hostEnd - 2);
    std::string kind = pipePath.substr(hostEnd + 1, kindEnd - hostEnd - 1);
    if (host != "." || !EqualsNoCase(kind, "PIPE")) {
        return false;
    }
    return SocketPathForName(pipePath.substr(kindEnd + 1), socketPath);
}

SocketConnect SocketTryConnect(const std::string& pipePath, SocketHandle* out, int* err) {
    *out = kNoSocket;
    *err = 0;
    std::string path;
    sockaddr_un addr;
    if (!SocketPathForPipe(pipePath, &path) || !FillAddress(path, &addr)) {
        *err = ENOENT;
        return SocketConnect::Missing;
    }
    // Every sensor search asks for the service: where it does not run, the
    // name's absence says so without making a socket to find it out.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        *err = ENOENT;
        return SocketConnect::Missing;
    }
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *err = errno;
        return SocketConnect::Failed;
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
        *out = Own(s);
        return SocketConnect::Ok;
    }
    int e = errno;
    ::close(s);
    *err = e;
    if (e == ENOENT || e == ECONNREFUSED) {
        return SocketConnect::Missing;
    }
    if (e == EAGAIN) {
        return SocketConnect::Busy;
    }
    return SocketConnect::Failed;
}

SocketConnect SocketWaitConnect(const std::string& pipePath, int timeoutMs, SocketHandle* out,
                                int* err) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        SocketConnect r = SocketTryConnect(pipePath, out, err);
        if (r != SocketConnect::Busy) {
            return r;
        }
        int left = MsLeft(deadline);
        if (left == 0) {
            *err = ETIMEDOUT;
            return SocketConnect::Busy;
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(left < kWaitRetryMs ? left : kWaitRetryMs));
    }
}

bool SocketWrite(SocketHandle s, const void* data, size_t n, int timeoutMs, int* err) {
    *err = 0;
    if (s == kNoSocket) {
        *err = EBADF;
        return false;
    }
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::send(Fd(s), p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!PollUntil(s, POLLOUT, deadline)) {
                *err = ETIMEDOUT;
                return false;
            }
            continue;
        }
        *err = w < 0 ? errno : EPIPE;
        return false;
    }
    return true;
}

bool SocketRead(SocketHandle s, void* data, size_t n, int timeoutMs, size_t* got, int* err) {
    *got = 0;
    *err = 0;
    if (s == kNoSocket) {
        *err = EBADF;
        return false;
    }
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char* p = static_cast<char*>(data);
    while (*got < n) {
        ssize_t r = ::recv(Fd(s), p + *got, n - *got, MSG_DONTWAIT);
        if (r > 0) {
            *got += static_cast<size_t>(r);
            continue;
        }
        if (r == 0) {
            *err = EPIPE;
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!PollUntil(s, POLLIN, deadline)) {
                *err = ETIMEDOUT;
                return false;
            }
            continue;
        }
        *err = errno;
        return false;
    }
    return true;
}

void SocketClose(SocketHandle s) {
    delete s;
}

bool SocketListen(const std::string& name, int backlog, SocketHandle* out, int* err) {
    *out = kNoSocket;
    *err = 0;
    std::string dir;
    if (!EnsureDeviceSubfolder("pipe", &dir)) {
        *err = errno != 0 ? errno : EACCES;
        return false;
    }
    std::string path;
    sockaddr_un addr;
    if (!SocketPathForName(name, &path) || !FillAddress(path, &addr)) {
        *err = ENAMETOOLONG;
        return false;
    }
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *err = errno;
        return false;
    }
    ::unlink(path.c_str());
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(s, backlog) != 0) {
        *err = errno;
        ::close(s);
        return false;
    }
    *out = Own(s);
    return true;
}

SocketHandle SocketAccept(SocketHandle listener, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int c = ::accept4(Fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (c >= 0) {
            return Own(c);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return kNoSocket;
        }
        if (!PollUntil(listener, POLLIN, deadline)) {
            return kNoSocket;
        }
    }
}

bool SocketReadable(SocketHandle s, int timeoutMs) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    return PollUntil(s, POLLIN, deadline);
}

void SocketUnlink(const std::string& name) {
    std::string path;
    if (SocketPathForName(name, &path)) {
        ::unlink(path.c_str());
    }
}

} // namespace plat
