// Interrupts on Linux: the three signals are blocked in every thread and
// taken with sigwait by one watcher thread, so that what an interrupt does
// (hold, clean up, end) runs as ordinary code under one mutex rather than in
// a signal handler.
#include "platform/Interrupts.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <pthread.h>
#include <unistd.h>

namespace plat {

namespace {

struct InterruptState {
    std::mutex mutex;
    bool installed = false;
    bool exiting = false; // the program is ending normally: the watcher goes
    pthread_t watcher{};
    std::string program;
    int holds = 0;
    int pending = 0; // the first signal that arrived while held
    std::string note;
    int nextCleanup = 0;
    std::map<int, std::function<void()>> cleanups;
};

InterruptState& State() {
    static InterruptState* state = new InterruptState; // never destroyed: the watcher outlives main
    return *state;
}

sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void WriteAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

// Ends the process with signal: what it made goes first (newest first), then
// the line that says how it ended, then the signal with its default action,
// so the parent sees the process killed by it. Called with the mutex held;
// it never returns.
[[noreturn]] void EndWithLocked(InterruptState& s, int signal) {
    for (auto it = s.cleanups.rbegin(); it != s.cleanups.rend(); ++it) {
        it->second();
    }
    std::string line = s.program + ": interrupted";
    if (!s.note.empty()) {
        line += ": " + s.note;
    }
    WriteAll(line + "\n");
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    sigaction(signal, &deflt, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void Watch() {
    const sigset_t set = InterruptSignals();
    InterruptState& s = State();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.exiting) {
            return;
        }
        if (s.holds > 0) {
            if (s.pending == 0) {
                s.pending = signal;
            }
            continue;
        }
        EndWithLocked(s, signal);
    }
}

// At a normal exit the watcher is woken and joined, so that no thread of
// ours outlives main (memory checkers count a detached one's stack as lost).
// An interrupt that arrives now only ends the watcher: the program is
// ending anyway.
void StopWatcher() {
    InterruptState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.exiting = true;
    }
    pthread_kill(s.watcher, SIGHUP);
    pthread_join(s.watcher, nullptr);
}

void* WatchThread(void*) {
    Watch();
    return nullptr;
}

} // namespace

bool InstallInterruptHandling(const char* programName) {
    InterruptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.installed) {
        return true;
    }
    const sigset_t set = InterruptSignals();
    sigset_t before;
    if (pthread_sigmask(SIG_BLOCK, &set, &before) != 0) {
        return false;
    }
    if (pthread_create(&s.watcher, nullptr, WatchThread, nullptr) != 0) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return false;
    }
    std::atexit(StopWatcher);
    s.program = programName;
    s.installed = true;
    return true;
}

InterruptHold::InterruptHold() {
    InterruptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.installed) {
        ++s.holds;
    }
}

InterruptHold::~InterruptHold() {
    InterruptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.installed) {
        return;
    }
    if (--s.holds > 0) {
        return;
    }
    if (s.pending != 0) {
        std::fflush(stdout);
        EndWithLocked(s, s.pending);
    }
    s.note.clear();
}

void InterruptHold::SetNote(const std::string& text) {
    InterruptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.note = text;
}

bool InterruptPending() {
    InterruptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.pending != 0;
}

InterruptCleanup::InterruptCleanup(std::function<void()> action) {
    InterruptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    m_Id = s.nextCleanup++;
    s.cleanups.emplace(m_Id, std::move(action));
}

InterruptCleanup::~InterruptCleanup() {
    InterruptState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cleanups.erase(m_Id);
}

} // namespace plat
