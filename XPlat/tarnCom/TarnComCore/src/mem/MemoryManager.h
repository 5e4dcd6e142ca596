// Pool memory manager: a chain of 16-byte tagged headers laid over one
// caller-supplied area, with usage reports, a block graph and a chain check.
//
// Links are 32-bit words so the header stays 16 bytes on 64-bit builds: a
// link is the byte offset of a node from the pool start, kNoNode for none.
// Snapshot words use the same offsets (so its pool start word is always 0).
#pragma once

#include "mem/IMemMgr.h"

#include <cstddef>
#include <cstdint>

namespace corv_mem {

struct NodeHeader {
    uint32_t payloadSize;
    uint32_t next; // offset from the pool start, kNoNode for the last node
    uint32_t prev; // offset from the pool start, kNoNode for the first node
    char tag[4];   // "corv", no terminating zero
};
static_assert(sizeof(NodeHeader) == 16, "node header is four 32-bit words");

constexpr uint32_t kNoNode = 0xFFFFFFFFu;
constexpr std::size_t kHeaderSize = sizeof(NodeHeader);
constexpr std::size_t kPoolAlign = 16;

template <class Space> class MemoryManager : public IMemMgr<Space> {
public:
    MemoryManager();
    ~MemoryManager() override = default;
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    bool Initialize(void* area, std::size_t size) override;
    bool Reset() override;
    int32_t GetPeak() const override { return m_peak; }
    int32_t GetAllocated() const override { return m_allocated; }
    int32_t GetRemaining() const override { return int32_t(m_poolLength) - m_allocated; }
    void PrintUsageWithPeak() override;
    void DrawBlockGraph(uint8_t* buffer, int rowStride, int height) override;
    uint8_t* Snapshot(uint8_t* buffer) override;
    void PrintBlockGraph() override;
    void ReportUsage(ReportCallback callback) override;
    void PrintUsage() override;
    void PrintUsageNumbered() override;
    bool CheckNodes() override;

    // Hands out a payload of `size` bytes (16-byte aligned) from the first gap
    // that holds it plus a header; nullptr when none does or not initialised.
    // Bytes allocated count the payload and its header.
    void* Allocate(std::size_t size);
    // Takes back a payload from Allocate; false (and nothing changed) for a
    // pointer that is not the payload of a live node other than the head.
    bool Free(void* payload);

private:
    NodeHeader* NodeAt(uint32_t offset) const;
    uint32_t OffsetOf(const NodeHeader* node) const;
    // The node a link names, or nullptr for none and for a link that leaves
    // the pool or does not lie past this node's payload (a broken chain).
    NodeHeader* Follow(const NodeHeader* node, uint32_t link) const;
    uint32_t NodeCount() const;
    // Free bytes between a node's payload end and the next node (pool end).
    std::size_t GapAfter(const NodeHeader* node) const;
    void MakeNode(NodeHeader* node, uint32_t size, uint32_t prev, uint32_t next);

    uint8_t* m_poolStart;
    uint8_t* m_poolEnd;
    NodeHeader* m_firstNode;
    NodeHeader* m_listHead;
    uint32_t m_poolLength;
    int32_t m_allocated;
    int32_t m_peak;
    bool m_initialized;
    char m_reportText[255];
};

} // namespace corv_mem

namespace TARNCOMCOREMEM {
struct Space;
using MemoryManager = corv_mem::MemoryManager<Space>;
// Program-lifetime managers; no pool is given to them in these programs.
extern MemoryManager g_MemoryManagers[4];
} // namespace TARNCOMCOREMEM

namespace AlgoMem {
struct Space;
using MemoryManager = corv_mem::MemoryManager<Space>;
extern MemoryManager g_MemoryManagers[4];
} // namespace AlgoMem
