// Zero-filled buffers on Linux: private anonymous mappings.
#include "platform/ZeroedPages.h"

#include <sys/mman.h>

#include <new>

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

Bytes ZeroedBytes(size_t size) {
    // Below this a plain allocation is cheaper than a mapping of its own.
    constexpr size_t kMappedFrom = 64 * 1024;
    if (size >= kMappedFrom) {
        uint8_t* base = MapZeroedPages(size);
        return base ? Bytes(base, BytesRelease(size)) : Bytes();
    }
    return Bytes(new (std::nothrow) uint8_t[size ? size : 1]());
}

} // namespace plat
