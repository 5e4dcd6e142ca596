// Standard streams on POSIX: the null device is /dev/null.
#include "platform/StdStreams.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

bool DiscardStandardOutput() {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        return false;
    }
    const bool ok = dup2(null, STDOUT_FILENO) >= 0;
    close(null);
    return ok;
}

} // namespace plat
