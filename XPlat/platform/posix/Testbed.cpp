// Process and file set-up for programs that play devices on a mocked bus.
#include "platform/Testbed.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

bool HasPreload(const std::string& library) {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, library.c_str()) != nullptr;
}

// The dynamic linker reads LD_PRELOAD only at program start, hence the exec. Returns only if that
// fails, with the environment already changed; callers need HasPreload first, or each new run
// would restart again.
void RestartWithPreload(const std::string& library, char** argv) {
    const char* old = std::getenv("LD_PRELOAD");
    std::string preload = library;
    if (old != nullptr && *old != '\0') {
        // The new library goes first so its symbols win: "a.so" before an old "b.so" gives
        // "a.so:b.so".
        preload += std::string(":") + old;
    }
    setenv("LD_PRELOAD", preload.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr ? asan : "";
    // AddressSanitizer aborts at start when another library precedes its runtime; a value already
    // set is kept.
    if (options.find("verify_asan_link_order") == std::string::npos) {
        options += std::string(options.empty() ? "" : ":") + "verify_asan_link_order=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    execv("/proc/self/exe", argv);
}

bool SetFileMode(const std::string& path, unsigned mode) {
    return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool SetFileGroup(const std::string& path, const std::string& group) {
    const struct group* entry = getgrnam(group.c_str());
    // An owner of -1 leaves the owner unchanged; an unknown group returns false.
    return entry != nullptr && chown(path.c_str(), static_cast<uid_t>(-1), entry->gr_gid) == 0;
}

void UseFineTimerSlack() {
    // 1 ns, since 0 would restore the default slack; applies to the calling thread and threads it
    // creates later.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

} // namespace plat
