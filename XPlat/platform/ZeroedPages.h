// Large buffers that read as zeros until written. The system hands the pages
// out as they are first touched, so such a buffer costs only the part of it
// that is used, and nothing is cleared by hand to get there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// size bytes of zeros, or null when the memory cannot be had. Give it back
// with ReleaseZeroedPages and the same size.
uint8_t* MapZeroedPages(size_t size);
void ReleaseZeroedPages(void* base, size_t size);

// The same as an owning object.
class ZeroedPages {
public:
    explicit ZeroedPages(size_t size) : m_Base(MapZeroedPages(size)), m_Size(size) {}
    ~ZeroedPages() { ReleaseZeroedPages(m_Base, m_Size); }
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;

    uint8_t* get() const { return m_Base; }

private:
    uint8_t* m_Base;
    size_t m_Size;
};

} // namespace plat
