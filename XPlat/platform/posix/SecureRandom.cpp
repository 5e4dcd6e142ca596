// Random bytes on Linux: getrandom(2), which blocks only until the kernel's
// pool was first seeded.
#include "platform/SecureRandom.h"

#include <cerrno>

#include <sys/random.h>

namespace plat {

bool SecureRandom(void* buffer, std::size_t length) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t got = getrandom(bytes, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace plat
