// Class-level allocation for the library's objects (commands, XML nodes).
// The pool managers stay idle in these programs, so every object lives on the
// process heap; the base class is the one place that would change if a pool
// were ever wired in.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace corv_mem {

// No data and no virtual operations: deriving from it changes neither the
// size nor the layout of a class. Allocation failure gives a null pointer
// (the new-expression then skips the constructor) instead of an exception,
// because nothing in the library throws.
template <class Space> class MemoryBase {
public:
    static void* operator new(std::size_t size) noexcept { return std::malloc(size ? size : 1); }
    static void* operator new[](std::size_t size) noexcept { return std::malloc(size ? size : 1); }
    static void operator delete(void* block) noexcept { std::free(block); }
    static void operator delete[](void* block) noexcept { std::free(block); }
    // Class-level operator new hides the global placement form; keep it usable.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

} // namespace corv_mem

namespace TARNCOMCOREMEM {
struct Space;
using MemoryBase_1 = corv_mem::MemoryBase<Space>;
} // namespace TARNCOMCOREMEM

namespace AlgoMem {
struct Space;
using MemoryBase_1 = corv_mem::MemoryBase<Space>;
} // namespace AlgoMem
