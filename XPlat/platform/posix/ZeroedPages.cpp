// Zero-filled buffers on Linux: private anonymous mappings.
#include "platform/ZeroedPages.h"

#include <sys/mman.h>

namespace plat {

uint8_t* MapZeroedPages(size_t size) {
    if (size == 0) {
        return nullptr;
    }
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
}

void ReleaseZeroedPages(void* base, size_t size) {
    if (base) {
        munmap(base, size);
    }
}

} // namespace plat
