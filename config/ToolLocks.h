// Locks between the processes of these tools, beside the device access
// library's own. Both are named system-wide locks, waited for without a time
// limit like the device handler's locks (every holder's exchanges are bounded
// by their own time-outs); when one cannot be made the step runs without it,
// as an exchange does without its lock.
//
// Listing lock: the sensor has one current folder and one listing position,
// shared by every host program. The transport's exchange lock keeps a request
// and its reply together, but a change of folder, the listing after it and
// the use of a listed (relative) name are several exchanges; another
// process's change of folder or new listing in between sends the listing
// elsewhere or ends it early.
//
// Work files lock: a save's local copies ("FWIni.xml", "Unit_%d_Policy.xml")
// and a query's policy copy have fixed names in the installation's work
// folder. Another tool process that recreates or removes one of them between
// its creation and its upload makes the save upload the wrong text, or fail
// the policy upload after the sensor's policy was already deleted.
#pragma once

#include "platform/NamedLock.h"

constexpr const char* kListingLockName = "CorvSensorListingMutex";
constexpr const char* kWorkFilesLockName = "CorvWorkFilesMutex";

class ToolLock {
public:
    explicit ToolLock(const char* name) : m_Lock(plat::CreateNamedLock(name)) {
        if (m_Lock != plat::kNoLock) {
            plat::WaitNamedLock(m_Lock, -1);
        }
    }
    ~ToolLock() { plat::CloseNamedLock(m_Lock); }
    ToolLock(const ToolLock&) = delete;
    ToolLock& operator=(const ToolLock&) = delete;

private:
    plat::LockHandle m_Lock;
};
