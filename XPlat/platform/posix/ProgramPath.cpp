// The program's own path on Linux: the /proc/self/exe link.
#include "platform/ProgramPath.h"

#include <climits>

#include <unistd.h>

namespace plat {

bool ProgramPath(std::string* path) {
    char buffer[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0 || n >= PATH_MAX) {
        return false;
    }
    path->assign(buffer, static_cast<size_t>(n));
    return true;
}

} // namespace plat
