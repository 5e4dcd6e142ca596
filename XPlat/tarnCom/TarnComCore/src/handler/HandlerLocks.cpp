// Named locks of the device handler and the command registry.
#include "handler/HandlerLocks.h"

#include "platform/NamedLock.h"

#include <mutex>

namespace corv_handler {

namespace {

constexpr const char* kDeviceLockName = "CorvDeviceHdlMutex";
constexpr const char* kCommandLockName = "CorvCMDHdlMutex";

// Nothing run under a guard takes a guard again, so plain mutexes serve.
std::mutex g_DeviceMutex;
plat::LockHandle g_DeviceLock = plat::kNoLock;

std::mutex g_CommandMutex;
plat::LockHandle g_CommandLock = plat::kNoLock;

bool Wait(plat::LockHandle lock) {
    return lock != plat::kNoLock && plat::WaitNamedLock(lock, -1) == plat::LockWaitResult::Taken;
}

} // namespace

void CreateDeviceLock() {
    if (g_DeviceLock == plat::kNoLock) {
        g_DeviceLock = plat::CreateNamedLock(kDeviceLockName);
    }
}

DeviceLockGuard::DeviceLockGuard() {
    g_DeviceMutex.lock();
    m_Held = Wait(g_DeviceLock);
}

DeviceLockGuard::~DeviceLockGuard() {
    if (m_Held) {
        plat::ReleaseNamedLock(g_DeviceLock);
    }
    g_DeviceMutex.unlock();
}

void DeviceLockGuard::CloseLock() {
    plat::CloseNamedLock(g_DeviceLock);
    g_DeviceLock = plat::kNoLock;
    m_Held = false;
}

CommandLockGuard::CommandLockGuard() {
    g_CommandMutex.lock();
    m_Held = Wait(g_CommandLock);
}

CommandLockGuard::~CommandLockGuard() {
    if (m_Held) {
        plat::ReleaseNamedLock(g_CommandLock);
    }
    g_CommandMutex.unlock();
}

void CommandLockGuard::CreateLock() {
    if (g_CommandLock == plat::kNoLock) {
        g_CommandLock = plat::CreateNamedLock(kCommandLockName);
    }
}

void CloseCommandLock() {
    std::lock_guard<std::mutex> hold(g_CommandMutex);
    plat::CloseNamedLock(g_CommandLock);
    g_CommandLock = plat::kNoLock;
}

bool CommandLockExists() {
    std::lock_guard<std::mutex> hold(g_CommandMutex);
    return g_CommandLock != plat::kNoLock;
}

} // namespace corv_handler
