// Named system-wide locks: exclusive between every process (and every open
// of the same name inside one process) that uses the same device root.
#pragma once

#include <string>

namespace plat {

// An open named lock; what backs it stays in the platform half.
struct NamedLockFile;
using LockHandle = NamedLockFile*;
constexpr LockHandle kNoLock = nullptr;

enum class LockWaitResult {
    Taken,    // the caller holds the lock (also when the last holder died)
    TimedOut, // another holder kept it for the whole wait
    Failed,   // the lock could not be waited for (bad handle, system error)
};

// Opens (creating if needed) the lock named `name`: <root>/lock/<name> with
// every '/' and '\' replaced by '_'. Not held afterwards. kNoLock on failure.
LockHandle CreateNamedLock(const std::string& name);

// The file that backs the lock named `name` (for diagnostics and tests).
std::string NamedLockFilePath(const std::string& name);

// Waits for the lock: timeoutMs < 0 waits without a limit, otherwise at most
// timeoutMs milliseconds (0 = one try).
LockWaitResult WaitNamedLock(LockHandle lock, int timeoutMs);

// Releases a held lock; harmless when it is not held.
void ReleaseNamedLock(LockHandle lock);

// Closes the handle, releasing the lock if held. kNoLock is ignored.
void CloseNamedLock(LockHandle lock);

} // namespace plat
