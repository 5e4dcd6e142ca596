// Standard streams on POSIX: the null device is /dev/null; memory streams
// are open_memstream.
#include "platform/StdStreams.h"

#include <cstdio>
#include <cstdlib>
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

bool PrintToText(const std::function<void(std::FILE*)>& print, std::string& out) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = ::open_memstream(&buffer, &size);
    if (!stream) {
        return false;
    }
    print(stream);
    const bool ok = std::fclose(stream) == 0;
    if (ok) {
        out.assign(buffer, size);
    }
    std::free(buffer);
    return ok;
}

} // namespace plat
