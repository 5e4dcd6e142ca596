// The two process-wide named locks of the device handler and the command
// registry. Each is a system-wide lock (shared with other processes that use
// the same name) plus a mutex for the threads of this process; both are
// waited for without a time limit, and a lock that does not exist is not
// waited for.
//
// Lock order: neither guard is taken while the other is held, and nothing
// that runs under a guard takes the same guard again (the mutexes are not
// recursive). Tarn_Open takes the device lock to create the handler, then
// the command lock to register the transport, then the device lock again to
// destroy the handler, each on its own.
#pragma once

namespace corv_handler {

// "CorvDeviceHdlMutex": guards creating and destroying the device handler.
// Creates the lock if it does not exist (call only inside a DeviceLockGuard).
void CreateDeviceLock();

class DeviceLockGuard {
public:
    DeviceLockGuard();
    ~DeviceLockGuard();
    // Releases and closes the device lock; the next handler creates it anew.
    void CloseLock();
    DeviceLockGuard(const DeviceLockGuard&) = delete;
    DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;

private:
    bool m_Held = false;
};

// "CorvCMDHdlMutex": guards the command registry.
class CommandLockGuard {
public:
    CommandLockGuard();
    ~CommandLockGuard();
    // Creates the command lock if it does not exist (not taken by this guard).
    void CreateLock();
    CommandLockGuard(const CommandLockGuard&) = delete;
    CommandLockGuard& operator=(const CommandLockGuard&) = delete;

private:
    bool m_Held = false;
};

// Releases and closes the command lock if it exists.
void CloseCommandLock();

// True while the command lock exists in this process (for tests).
bool CommandLockExists();

} // namespace corv_handler
