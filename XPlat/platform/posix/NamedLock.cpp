// Named locks on Linux: flock() on a file under <root>/lock/. The kernel
// drops the lock when the holder's descriptor goes away, so a holder that
// dies never leaves the lock stuck.
#include "platform/NamedLock.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>

#include "platform/DeviceRoot.h"
#include "platform/posix/FileHandle.h"

namespace plat {

// The lock file's descriptor; the lock is held on it.
struct NamedLockFile {
    posixio::FileHandle file;
};

namespace {

// How often a bounded wait retries its non-blocking lock.
constexpr long kRetryMs = 5;

std::string FileNameFor(const std::string& name) {
    std::string file = name;
    for (char& c : file) {
        if (c == '/' || c == '\\') {
            c = '_';
        }
    }
    return file;
}

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void PauseMs(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace

std::string NamedLockFilePath(const std::string& name) {
    return DeviceRoot() + "/lock/" + FileNameFor(name);
}

LockHandle CreateNamedLock(const std::string& name) {
    std::string folder;
    if (name.empty() || !EnsureDeviceSubfolder("lock", &folder)) {
        return kNoLock;
    }
    std::string path = folder + "/" + FileNameFor(name);
    // Close-on-exec (which the handle always adds): a child started by the
    // holder must not keep the lock.
    posixio::FileHandle file =
        posixio::FileHandle::Open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!file.IsOpen()) {
        return kNoLock;
    }
    return new NamedLockFile{std::move(file)};
}

LockWaitResult WaitNamedLock(LockHandle lock, int timeoutMs) {
    if (lock == kNoLock) {
        return LockWaitResult::Failed;
    }
    const int fd = lock->file.Fd();
    if (timeoutMs < 0) {
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                return LockWaitResult::Failed;
            }
        }
        return LockWaitResult::Taken;
    }
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return LockWaitResult::Taken;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return LockWaitResult::Failed;
        }
        long long left = deadline - NowMs();
        if (left <= 0) {
            return LockWaitResult::TimedOut;
        }
        PauseMs(left < kRetryMs ? static_cast<long>(left) : kRetryMs);
    }
}

void ReleaseNamedLock(LockHandle lock) {
    if (lock != kNoLock) {
        flock(lock->file.Fd(), LOCK_UN);
    }
}

void CloseNamedLock(LockHandle lock) {
    delete lock;
}

} // namespace plat
