// One implementation of the pool manager, instantiated for both namespaces.
#include "mem/MemoryManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace corv_mem {

namespace {

constexpr char kTag[4] = {'c', 'o', 'r', 'v'};
constexpr uint32_t kGraphCells = 4800;
constexpr uint32_t kGraphCellsPerLine = 60;
constexpr uint8_t kRasterUsed = 0xFF;
constexpr uint8_t kRasterFree = 0x00;
constexpr uint8_t kRasterRowMark = 0x80;

uint64_t AlignUp(uint64_t value) {
    return (value + kPoolAlign - 1) & ~uint64_t(kPoolAlign - 1);
}

void PutWord(uint8_t*& out, uint32_t value) {
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

} // namespace

template <class Space> MemoryManager<Space>::MemoryManager() {
    // Everything starts cleared, not only the fields the reports need: a
    // report or Snapshot on a fresh manager must not read stale figures.
    m_poolStart = nullptr;
    m_poolEnd = nullptr;
    m_firstNode = nullptr;
    m_listHead = nullptr;
    m_poolLength = 0;
    m_allocated = 0;
    m_peak = 0;
    m_initialized = false;
    std::memset(m_reportText, 0, sizeof m_reportText);
}

template <class Space> NodeHeader* MemoryManager<Space>::NodeAt(uint32_t offset) const {
    return reinterpret_cast<NodeHeader*>(m_poolStart + offset);
}

template <class Space> uint32_t MemoryManager<Space>::OffsetOf(const NodeHeader* node) const {
    return uint32_t(reinterpret_cast<const uint8_t*>(node) - m_poolStart);
}

template <class Space>
NodeHeader* MemoryManager<Space>::Follow(const NodeHeader* node, uint32_t link) const {
    if (link == kNoNode)
        return nullptr;
    // Links are read from the pool, which the pool's users may have
    // overwritten: only a link to a whole header past this node's payload is
    // followed, which also keeps every walk finite.
    const uint64_t payloadEnd = uint64_t(OffsetOf(node)) + kHeaderSize + node->payloadSize;
    if (link < payloadEnd || uint64_t(link) + kHeaderSize > m_poolLength)
        return nullptr;
    return NodeAt(link);
}

template <class Space> uint32_t MemoryManager<Space>::NodeCount() const {
    uint32_t count = 0;
    for (NodeHeader* node = m_initialized ? m_listHead : nullptr; node;
         node = Follow(node, node->next))
        ++count;
    return count;
}

template <class Space> std::size_t MemoryManager<Space>::GapAfter(const NodeHeader* node) const {
    const uint64_t payloadEnd = uint64_t(OffsetOf(node)) + kHeaderSize + node->payloadSize;
    const NodeHeader* next = Follow(node, node->next);
    const uint64_t limit = next ? OffsetOf(next) : m_poolLength;
    return limit > payloadEnd ? std::size_t(limit - payloadEnd) : 0;
}

template <class Space>
void MemoryManager<Space>::MakeNode(NodeHeader* node, uint32_t size, uint32_t prev, uint32_t next) {
    node->payloadSize = size;
    node->next = next;
    node->prev = prev;
    std::memcpy(node->tag, kTag, sizeof kTag);
}

template <class Space> bool MemoryManager<Space>::Initialize(void* area, std::size_t size) {
    if (m_initialized || !area)
        return false;
    const uint64_t address = reinterpret_cast<uintptr_t>(area);
    const uint64_t start = AlignUp(address);
    // An area that cannot hold the aligned head node, or whose length does
    // not fit the 32-bit words of headers and snapshots, is refused.
    if (start - address + kHeaderSize > size || address + size - start > INT32_MAX)
        return false;
    m_poolStart = static_cast<uint8_t*>(area) + (start - address);
    m_poolEnd = static_cast<uint8_t*>(area) + size;
    m_poolLength = uint32_t(m_poolEnd - m_poolStart);
    std::memset(m_poolStart, 0, m_poolLength);
    m_firstNode = NodeAt(0);
    MakeNode(m_firstNode, 0, kNoNode, kNoNode);
    m_listHead = m_firstNode;
    m_allocated = 0;
    m_peak = 0;
    m_initialized = true;
    return true;
}

template <class Space> bool MemoryManager<Space>::Reset() {
    if (m_poolStart)
        std::memset(m_poolStart, 0, m_poolLength);
    m_poolStart = nullptr;
    m_poolEnd = nullptr;
    m_firstNode = nullptr;
    m_listHead = nullptr;
    m_poolLength = 0;
    m_allocated = 0;
    m_peak = 0;
    m_initialized = false;
    return true;
}

template <class Space> void MemoryManager<Space>::PrintUsage() {
    std::printf("\n**** Current Memory Usage.\n%10d bytes allocated.", int(m_allocated));
    std::printf("%10d bytes remaining\n", int(GetRemaining()));
}

template <class Space> void MemoryManager<Space>::PrintUsageWithPeak() {
    std::printf("\n**** Current Memory Usage.\n%10d bytes allocated.", int(m_allocated));
    std::printf("\n%10d Peak Usage\n", int(m_peak));
    std::printf("\n%10d bytes remaining\n", int(GetRemaining()));
    for (NodeHeader* node = m_initialized ? m_listHead : nullptr; node;
         node = Follow(node, node->next))
        std::printf("\n %9d allocated at 0x%p", int(node->payloadSize),
                    static_cast<void*>(reinterpret_cast<uint8_t*>(node) + kHeaderSize));
}

template <class Space> void MemoryManager<Space>::PrintUsageNumbered() {
    std::printf("\n**** Current Memory Usage.\n%10d bytes allocated.", int(m_allocated));
    std::printf("\n%10d bytes remaining\n", int(GetRemaining()));
    int position = 0;
    for (NodeHeader* node = m_initialized ? m_listHead : nullptr; node;
         node = Follow(node, node->next))
        std::printf("\n(%3d) %9d allocated at 0x%p", position++, int(node->payloadSize),
                    static_cast<void*>(reinterpret_cast<uint8_t*>(node) + kHeaderSize));
}

template <class Space> void MemoryManager<Space>::ReportUsage(ReportCallback callback) {
    if (!callback)
        return;
    std::snprintf(m_reportText, sizeof m_reportText, "**** Current Memory Usage.");
    callback(m_reportText);
    std::snprintf(m_reportText, sizeof m_reportText, "%10d bytes allocated", int(m_allocated));
    callback(m_reportText);
    std::snprintf(m_reportText, sizeof m_reportText, "%10d bytes remaining", int(GetRemaining()));
    callback(m_reportText);
}

template <class Space> bool MemoryManager<Space>::CheckNodes() {
    NodeHeader* node = m_initialized ? m_listHead : nullptr;
    while (node) {
        bool sound = std::memcmp(node->tag, kTag, sizeof kTag) == 0 &&
                     uint64_t(OffsetOf(node)) + kHeaderSize + node->payloadSize <= m_poolLength;
        NodeHeader* next = nullptr;
        if (sound && node->next != kNoNode) {
            next = Follow(node, node->next);
            sound = next && next->prev == OffsetOf(node);
        }
        if (!sound) {
            std::printf("\nNode corrupted.");
            return false;
        }
        node = next;
    }
    return true;
}

template <class Space> uint8_t* MemoryManager<Space>::Snapshot(uint8_t* buffer) {
    if (!buffer)
        return nullptr;
    uint8_t* out = buffer;
    PutWord(out, 0); // the pool start, as an offset from itself
    PutWord(out, m_poolLength);
    PutWord(out, m_initialized ? OffsetOf(m_firstNode) : kNoNode);
    PutWord(out, m_initialized ? OffsetOf(m_listHead) : kNoNode);
    PutWord(out, m_poolLength);
    PutWord(out, uint32_t(m_allocated));
    PutWord(out, uint32_t(m_peak));
    PutWord(out, NodeCount());
    for (NodeHeader* node = m_initialized ? m_listHead : nullptr; node;
         node = Follow(node, node->next)) {
        PutWord(out, OffsetOf(node));
        PutWord(out, node->next);
        PutWord(out, node->payloadSize);
    }
    return out;
}

template <class Space> void MemoryManager<Space>::PrintBlockGraph() {
    std::string picture = "\n\n ************** Displaying Block Graph *****************";
    const uint32_t cellSize = m_poolLength / kGraphCells;
    char line[64];
    std::snprintf(line, sizeof line, "\n Block Size:  %d bytes.", int(cellSize));
    picture += line;
    unsigned long total = 0;
    uint64_t cells = 0;
    auto put = [&](char cell, uint64_t count) {
        for (; count; --count, ++cells) {
            if (cells % kGraphCellsPerLine == 0)
                picture += '\n';
            picture += cell;
        }
    };
    for (NodeHeader* node = m_initialized ? m_listHead : nullptr; node;
         node = Follow(node, node->next)) {
        const uint64_t used = uint64_t(node->payloadSize) + kHeaderSize;
        total += used;
        // A pool under 4800 bytes has no cell size; it gets the totals only.
        if (cellSize == 0)
            continue;
        put('X', std::max<uint64_t>(1, used / cellSize));
        put('-', GapAfter(node) / cellSize);
    }
    std::fputs(picture.c_str(), stdout);
    std::printf("\n\n******** Total Bytes Allocated:   %lu\n\n", total);
}

template <class Space>
void MemoryManager<Space>::DrawBlockGraph(uint8_t* buffer, int rowStride, int height) {
    if (!buffer || rowStride <= 0 || height <= 0)
        return;
    // The raster is rowStride * height bytes; nothing is written past it,
    // however many nodes the chain has.
    const std::size_t capacity = std::size_t(rowStride) * std::size_t(height);
    std::vector<uint8_t> snapshot(32 + 12 * std::size_t(NodeCount()));
    const std::size_t snapshotSize = std::size_t(Snapshot(snapshot.data()) - snapshot.data());
    std::memcpy(buffer, snapshot.data(), std::min(snapshotSize, capacity));

    const uint64_t cellsPerRow = uint64_t(rowStride) / 2;
    const uint64_t rows = uint64_t(height) / 2;
    if (cellsPerRow == 0 || rows == 0)
        return;
    const uint64_t cellSize = m_poolLength / (cellsPerRow * rows);
    std::size_t position = snapshotSize;
    uint64_t row = 0;
    uint64_t cells = 0;
    auto put = [&](uint8_t value) {
        if (position < capacity)
            buffer[position] = value;
        ++position;
    };
    auto draw = [&](uint8_t value, uint64_t count) {
        for (; count && row * rowStride < capacity; --count, ++cells) {
            if (cells % cellsPerRow == 0) {
                put(kRasterRowMark);
                ++row;
                position = std::size_t(row * rowStride);
            }
            put(value);
        }
    };
    if (cellSize != 0) {
        for (NodeHeader* node = m_initialized ? m_listHead : nullptr; node;
             node = Follow(node, node->next)) {
            draw(kRasterUsed,
                 std::max<uint64_t>(1, (uint64_t(node->payloadSize) + kHeaderSize) / cellSize));
            draw(kRasterFree, GapAfter(node) / cellSize);
        }
    }
    const uint64_t markRow = (row + 1) * uint64_t(rowStride);
    if (markRow < capacity)
        std::memset(buffer + markRow, kRasterRowMark,
                    std::size_t(std::min<uint64_t>(cellsPerRow, capacity - markRow)));
}

template <class Space> void* MemoryManager<Space>::Allocate(std::size_t size) {
    if (!m_initialized || size > m_poolLength)
        return nullptr;
    for (NodeHeader* node = m_listHead; node; node = Follow(node, node->next)) {
        const uint64_t start = AlignUp(uint64_t(OffsetOf(node)) + kHeaderSize + node->payloadSize);
        NodeHeader* next = Follow(node, node->next);
        const uint64_t limit = next ? OffsetOf(next) : m_poolLength;
        if (start + kHeaderSize + size > limit)
            continue;
        NodeHeader* created = NodeAt(uint32_t(start));
        MakeNode(created, uint32_t(size), OffsetOf(node), next ? OffsetOf(next) : kNoNode);
        if (next)
            next->prev = uint32_t(start);
        node->next = uint32_t(start);
        m_allocated += int32_t(size + kHeaderSize);
        m_peak = std::max(m_peak, m_allocated);
        return reinterpret_cast<uint8_t*>(created) + kHeaderSize;
    }
    return nullptr;
}

template <class Space> bool MemoryManager<Space>::Free(void* payload) {
    if (!m_initialized || !payload)
        return false;
    NodeHeader* previous = m_listHead;
    for (NodeHeader* node = Follow(previous, previous->next); node;
         previous = node, node = Follow(node, node->next)) {
        if (reinterpret_cast<uint8_t*>(node) + kHeaderSize != payload)
            continue;
        NodeHeader* next = Follow(node, node->next);
        previous->next = next ? OffsetOf(next) : kNoNode;
        if (next)
            next->prev = OffsetOf(previous);
        m_allocated -= int32_t(node->payloadSize + kHeaderSize);
        // A stale pointer to this payload must not pass for a node again.
        std::memset(node, 0, kHeaderSize);
        return true;
    }
    return false;
}

template class MemoryManager<TARNCOMCOREMEM::Space>;
template class MemoryManager<AlgoMem::Space>;

} // namespace corv_mem

namespace TARNCOMCOREMEM {
MemoryManager g_MemoryManagers[4];
} // namespace TARNCOMCOREMEM

namespace AlgoMem {
MemoryManager g_MemoryManagers[4];
} // namespace AlgoMem
