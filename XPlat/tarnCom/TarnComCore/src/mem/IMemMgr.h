// Interface of the library's pool memory manager: set-up, figures, reports
// and the chain check. Slot order matters to code that holds an IMemMgr*.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corv_mem {

using ReportCallback = void (*)(const char* text);

// One interface type per namespace (Space), from one declaration.
template <class Space> class IMemMgr {
public:
    virtual bool Initialize(void* area, std::size_t size) = 0;
    virtual bool Reset() = 0;
    virtual int32_t GetPeak() const = 0;
    virtual int32_t GetAllocated() const = 0;
    virtual int32_t GetRemaining() const = 0;
    virtual void PrintUsageWithPeak() = 0;
    virtual void DrawBlockGraph(uint8_t* buffer, int rowStride, int height) = 0;
    virtual uint8_t* Snapshot(uint8_t* buffer) = 0;
    virtual void PrintBlockGraph() = 0;
    virtual void ReportUsage(ReportCallback callback) = 0;
    virtual void PrintUsage() = 0;
    virtual void PrintUsageNumbered() = 0;
    virtual bool CheckNodes() = 0;
    virtual ~IMemMgr() = default;
};

} // namespace corv_mem

namespace TARNCOMCOREMEM {
struct Space;
using IMemMgr = corv_mem::IMemMgr<Space>;
} // namespace TARNCOMCOREMEM

namespace AlgoMem {
struct Space;
using IMemMgr = corv_mem::IMemMgr<Space>;
} // namespace AlgoMem
