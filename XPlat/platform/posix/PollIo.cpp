// Deadline-bounded I/O on non-blocking descriptors with poll().
#include "platform/posix/PollIo.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace plat {
namespace posixio {

namespace {

// When the writer of a FIFO is gone, every read reports end of stream at
// once; callers that retry until their budget is spent would spin, so a
// failed read on a dead stream waits this long before it returns.
constexpr int kDeadStreamPauseMs = 10;

int MsLeft(long long deadline) {
    long long left = deadline - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

void PauseMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Waits for `events` on fd until the deadline: 1 ready, 0 time-out, -1 error.
int WaitFor(int fd, short events, long long deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, MsLeft(deadline));
        if (n > 0) {
            return 1;
        }
        if (n == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

// WaitFor for the exact-length transfers: false when the descriptor did not
// become ready, with errno ETIMEDOUT once the deadline passed.
bool WaitUntilReady(int fd, short events, long long deadline) {
    const int ready = WaitFor(fd, events, deadline);
    if (ready == 0) {
        errno = ETIMEDOUT;
    }
    return ready > 0;
}

// write() with SIGPIPE held back for this thread, so a vanished reader is an
// EPIPE result and never ends the process.
ssize_t WriteNoSigpipe(int fd, const void* data, size_t length) {
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    // A SIGPIPE can only be waiting already when the thread held it back
    // before: otherwise it would have been delivered. Only then is the
    // question worth its system call.
    bool wasPending = false;
    if (sigismember(&oldSet, SIGPIPE) == 1) {
        sigset_t pending;
        sigpending(&pending);
        wasPending = sigismember(&pending, SIGPIPE) == 1;
    }
    ssize_t n = write(fd, data, length);
    const int saved = errno;
    if (n < 0 && saved == EPIPE && !wasPending) {
        timespec zero{0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    errno = saved;
    return n;
}

} // namespace

long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool ReadExact(int fd, void* buffer, size_t length, int timeoutMs, size_t* count) {
    *count = 0;
    if (length == 0) {
        return true;
    }
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    const long long deadline = NowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    auto* out = static_cast<unsigned char*>(buffer);
    while (*count < length) {
        ssize_t n = read(fd, out + *count, length - *count);
        if (n > 0) {
            *count += static_cast<size_t>(n);
            continue;
        }
        if (n == 0) {
            PauseMs(std::min(kDeadStreamPauseMs, MsLeft(deadline)));
            errno = EPIPE;
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        if (!WaitUntilReady(fd, POLLIN, deadline)) {
            return false;
        }
    }
    return true;
}

bool WriteExact(int fd, const void* buffer, size_t length, int timeoutMs, size_t* count) {
    *count = 0;
    if (length == 0) {
        return true;
    }
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    const long long deadline = NowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (*count < length) {
        ssize_t n = WriteNoSigpipe(fd, in + *count, length - *count);
        if (n > 0) {
            *count += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        if (!WaitUntilReady(fd, POLLOUT, deadline)) {
            return false;
        }
    }
    return true;
}

long ReadSome(int fd, void* buffer, size_t length, int timeoutMs) {
    const long long deadline = NowMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        ssize_t n = read(fd, buffer, length);
        if (n > 0) {
            return static_cast<long>(n);
        }
        if (n == 0) {
            return length == 0 ? 0 : -1;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
        int ready = WaitFor(fd, POLLIN, deadline);
        if (ready <= 0) {
            return ready;
        }
    }
}

} // namespace posixio
} // namespace plat
