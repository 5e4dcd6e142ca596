// Reports, block graphs, snapshots and the chain check of the pool manager,
// for both namespaces' managers.
#include "mem/MemoryManager.h"
#include "mem/MemoryBase_1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

static_assert(!std::is_same_v<TARNCOMCOREMEM::MemoryManager, AlgoMem::MemoryManager>,
              "each namespace has its own manager type");
static_assert(std::is_base_of_v<TARNCOMCOREMEM::IMemMgr, TARNCOMCOREMEM::MemoryManager>);
static_assert(std::is_base_of_v<AlgoMem::IMemMgr, AlgoMem::MemoryManager>);

// An area whose alignment the test chooses: `skew` bytes past a multiple of 16.
struct Area {
    Area(std::size_t skew, std::size_t size) : storage(size + 32, 0xAB) {
        auto base = reinterpret_cast<uintptr_t>(storage.data());
        begin = storage.data() + ((16 - base % 16) % 16) + skew;
        length = size;
    }
    std::vector<uint8_t> storage;
    uint8_t* begin;
    std::size_t length;
};

std::string PointerText(const void* p) {
    char text[64];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

template <class F> std::string Stdout(F&& f) {
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

template <class M> class ManagerTest : public testing::Test {};
using Managers = testing::Types<TARNCOMCOREMEM::MemoryManager, AlgoMem::MemoryManager>;
TYPED_TEST_SUITE(ManagerTest, Managers);

TYPED_TEST(ManagerTest, InitializeAlignsAndSizesThePool) {
    struct Case {
        std::size_t skew, size;
        bool accepted;
        int32_t poolLength;
    };
    const Case cases[] = {
        {4, 1000, true, 988},       {0, 1000, true, 1000},
        {15, 17, true, 16},         {15, 16, false, 0}, // one byte short of the aligned head node
        {1, 4800 + 15, true, 4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "skew " << c.skew << " size " << c.size);
        Area area(c.skew, c.size);
        TypeParam manager;
        ASSERT_EQ(manager.Initialize(area.begin, area.length), c.accepted);
        EXPECT_EQ(manager.GetRemaining(), c.poolLength);
        EXPECT_EQ(manager.GetAllocated(), 0);
        EXPECT_EQ(manager.GetPeak(), 0);
        if (!c.accepted)
            continue;
        // One head node of payload 0 at the aligned start, zeros after it.
        uint8_t* start = area.begin + (16 - c.skew) % 16;
        uint32_t words[3];
        std::memcpy(words, start, sizeof words);
        EXPECT_EQ(words[0], 0u);
        EXPECT_EQ(words[1], corv_mem::kNoNode);
        EXPECT_EQ(words[2], corv_mem::kNoNode);
        EXPECT_EQ(std::memcmp(start + 12, "corv", 4), 0);
        EXPECT_EQ(std::count(start + 16, start + c.poolLength, 0), c.poolLength - 16);
        if (c.skew) {
            EXPECT_EQ(start[-1], 0xAB) << "byte before the pool touched";
        }
        EXPECT_EQ(area.begin[area.length], 0xAB) << "byte after the area touched";
    }
}

TYPED_TEST(ManagerTest, SecondInitializeIsRefusedUntilReset) {
    Area first(4, 1000), second(0, 2000);
    TypeParam manager;
    ASSERT_TRUE(manager.Initialize(first.begin, first.length));
    ASSERT_NE(manager.Allocate(100), nullptr);
    EXPECT_FALSE(manager.Initialize(second.begin, second.length));
    EXPECT_EQ(manager.GetRemaining(), 988 - 116);
    EXPECT_TRUE(manager.Reset());
    EXPECT_EQ(std::count(first.begin + 12, first.begin + 1000, 0), 988) << "pool zeroed";
    EXPECT_EQ(manager.GetRemaining(), 0);
    EXPECT_EQ(manager.GetPeak(), 0);
    ASSERT_TRUE(manager.Initialize(second.begin, second.length));
    EXPECT_EQ(manager.GetRemaining(), 2000);
}

TYPED_TEST(ManagerTest, ReportsOfTheFreshSkewedPool) {
    Area area(4, 1000);
    TypeParam manager;
    ASSERT_TRUE(manager.Initialize(area.begin, area.length));
    const std::string payload = PointerText(area.begin + 12 + 16);

    EXPECT_EQ(Stdout([&] { manager.PrintUsage(); }),
              "\n**** Current Memory Usage.\n         0 bytes allocated.       988 bytes "
              "remaining\n");
    EXPECT_EQ(Stdout([&] { manager.PrintUsageWithPeak(); }),
              "\n**** Current Memory Usage.\n         0 bytes allocated.\n         0 Peak "
              "Usage\n\n       988 bytes remaining\n\n         0 allocated at 0x" +
                  payload);
    EXPECT_EQ(Stdout([&] { manager.PrintUsageNumbered(); }),
              "\n**** Current Memory Usage.\n         0 bytes allocated.\n       988 bytes "
              "remaining\n\n(  0)         0 allocated at 0x" +
                  payload);

    static std::vector<std::string> lines;
    lines.clear();
    manager.ReportUsage([](const char* text) { lines.emplace_back(text); });
    EXPECT_EQ(lines,
              (std::vector<std::string>{"**** Current Memory Usage.", "         0 bytes allocated",
                                        "       988 bytes remaining"}));
}

TYPED_TEST(ManagerTest, ReportsListEveryNodeWithFiguresAfterAllocations) {
    Area area(0, 4096);
    TypeParam manager;
    ASSERT_TRUE(manager.Initialize(area.begin, area.length));
    void* a = manager.Allocate(100);
    void* b = manager.Allocate(7);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(manager.Free(a));
    // Allocated counts payload and header; the peak keeps the high mark.
    const std::string out = Stdout([&] { manager.PrintUsageNumbered(); });
    EXPECT_EQ(out, "\n**** Current Memory Usage.\n        23 bytes allocated.\n      4073 bytes "
                   "remaining\n\n(  0)         0 allocated at 0x" +
                       PointerText(area.begin + 16) + "\n(  1)         7 allocated at 0x" +
                       PointerText(b));
    EXPECT_NE(Stdout([&] { manager.PrintUsageWithPeak(); }).find("\n       139 Peak Usage\n"),
              std::string::npos);
}

TYPED_TEST(ManagerTest, UninitialisedReportsPrintTotalsOnly) {
    TypeParam manager;
    EXPECT_EQ(Stdout([&] { manager.PrintUsageNumbered(); }),
              "\n**** Current Memory Usage.\n         0 bytes allocated.\n         0 bytes "
              "remaining\n");
    EXPECT_EQ(Stdout([&] { manager.PrintBlockGraph(); }),
              "\n\n ************** Displaying Block Graph *****************\n Block Size:  0 "
              "bytes.\n\n******** Total Bytes Allocated:   0\n\n");
    EXPECT_TRUE(manager.CheckNodes());
    EXPECT_EQ(manager.Allocate(1), nullptr);
}

// The expected picture, from the rule: "\n" before the first cell and after
// every 60 cells.
std::string Picture(const std::vector<std::pair<char, int>>& runs, int cellSize,
                    unsigned long total) {
    std::string out =
        "\n\n ************** Displaying Block Graph *****************\n Block Size:  " +
        std::to_string(cellSize) + " bytes.";
    int cells = 0;
    for (auto [cell, count] : runs)
        for (int i = 0; i < count; ++i, ++cells)
            out += (cells % 60 == 0 ? "\n" : "") + std::string(1, cell);
    return out + "\n\n******** Total Bytes Allocated:   " + std::to_string(total) + "\n\n";
}

TYPED_TEST(ManagerTest, BlockGraphOfA48000BytePool) {
    Area area(0, 48000);
    TypeParam manager;
    ASSERT_TRUE(manager.Initialize(area.begin, area.length));
    const std::string fresh = Stdout([&] { manager.PrintBlockGraph(); });
    EXPECT_EQ(fresh, Picture({{'X', 1}, {'-', 4798}}, 10, 16));
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 3 + 80 + 4);

    // 16 + 1000 bytes = 101 cells; the 8-byte node still gets its one cell.
    ASSERT_NE(manager.Allocate(1000), nullptr);
    ASSERT_NE(manager.Allocate(8), nullptr);
    // Head 0..16, node 16..1032, node 1040..1064 (aligned), free to 48000.
    EXPECT_EQ(
        Stdout([&] { manager.PrintBlockGraph(); }),
        Picture({{'X', 1}, {'X', 101}, {'X', 2}, {'-', (48000 - 1064) / 10}}, 10, 16 + 1016 + 24));
}

TYPED_TEST(ManagerTest, SnapshotWordsUseOffsetsFromThePoolStart) {
    Area area(4, 1000);
    TypeParam manager;
    ASSERT_TRUE(manager.Initialize(area.begin, area.length));
    ASSERT_NE(manager.Allocate(40), nullptr);
    std::vector<uint8_t> buffer(256, 0xEE);
    uint8_t* end = manager.Snapshot(buffer.data() + 1); // unaligned on purpose
    ASSERT_EQ(end, buffer.data() + 1 + 4 * (8 + 2 * 3));
    std::vector<uint32_t> words(14);
    std::memcpy(words.data(), buffer.data() + 1, 14 * 4);
    EXPECT_EQ(words, (std::vector<uint32_t>{0, 988, 0, 0, 988, 56, 56, 2, //
                                            0, 16, 0,                     //
                                            16, corv_mem::kNoNode, 40}));
    EXPECT_EQ(buffer[1 + 56], 0xEE);
}

TYPED_TEST(ManagerTest, DrawBlockGraphRaster) {
    // 64-byte rows, 4 rows: 32 cells per row, 2 rows of cells, cell = 6400/64.
    Area area(0, 6400);
    TypeParam manager;
    ASSERT_TRUE(manager.Initialize(area.begin, area.length));
    std::vector<uint8_t> raster(64 * 4 + 64, 0x55); // one guard row
    manager.DrawBlockGraph(raster.data(), 64, 4);

    std::vector<uint8_t> expected(64 * 4 + 64, 0x55);
    manager.Snapshot(expected.data());
    expected[44] = 0x80;                   // row 0: snapshot, then the first row mark
    expected[64] = 0xFF;                   // the head node's one cell
    std::fill_n(&expected[65], 31, 0x00);  // free cells of row 1
    expected[64 + 32] = 0x80;              // the row mark after 32 cells
    std::fill_n(&expected[128], 32, 0x00); // row 2: the rest of the free space
    std::fill_n(&expected[192], 32, 0x80); // row 3: the closing marks
    EXPECT_EQ(raster, expected);
}

TYPED_TEST(ManagerTest, DrawBlockGraphStaysInsideASmallRaster) {
    Area area(0, 8000);
    TypeParam manager;
    ASSERT_TRUE(manager.Initialize(area.begin, area.length));
    while (manager.Allocate(1)) {
    }
    // 250 nodes: the snapshot alone is far larger than the raster.
    for (auto [stride, height] : {std::pair{8, 4}, {64, 2}, {3, 3}, {1, 1}, {200, 8}}) {
        SCOPED_TRACE(testing::Message() << stride << "x" << height);
        std::vector<uint8_t> raster(std::size_t(stride * height) + 16, 0x55);
        manager.DrawBlockGraph(raster.data(), stride, height);
        EXPECT_EQ(std::count(raster.end() - 16, raster.end(), 0x55), 16);
    }
}

TYPED_TEST(ManagerTest, CheckNodesFindsTheBrokenNode) {
    // Each case breaks one word of the middle node of a three-node chain.
    struct Case {
        const char* what;
        std::size_t word; // 0 size, 1 next, 2 prev, 3 tag
        uint32_t value;
    };
    const Case cases[] = {
        {"tag overwritten", 3, 0x76726f63u ^ 0x20u},
        {"next points back to itself", 1, 16},
        {"next points before the node", 1, 0},
        {"next leaves the pool", 1, 4096 - 8},
        {"next lands inside the payload", 1, 40},
        {"payload runs past the next node", 0, 4000},
        {"next node does not name it as previous", 1, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area area(0, 4096);
        TypeParam manager;
        ASSERT_TRUE(manager.Initialize(area.begin, area.length));
        ASSERT_EQ(manager.Allocate(48), area.begin + 32);  // node at 16
        ASSERT_EQ(manager.Allocate(48), area.begin + 96);  // node at 80
        ASSERT_EQ(manager.Allocate(48), area.begin + 160); // node at 144, payload to 208
        std::string out;
        EXPECT_TRUE(manager.CheckNodes());
        if (c.value == 160) // a fake, well-tagged node past the last one
            std::memcpy(area.begin + 160, area.begin + 144, 16);
        std::memcpy(area.begin + 16 + 4 * c.word, &c.value, 4);
        out = Stdout([&] { EXPECT_FALSE(manager.CheckNodes()); });
        EXPECT_EQ(out, "\nNode corrupted.");
        // The reports still end, however the chain was broken.
        Stdout([&] {
            manager.PrintUsageWithPeak();
            manager.PrintBlockGraph();
        });
    }
}

struct Derived : TARNCOMCOREMEM::MemoryBase_1 {
    virtual ~Derived() = default;
    char bytes[40];
};
struct XmlLike : AlgoMem::MemoryBase_1 {
    int value = 7;
};

TEST(MemoryBase, HeapAllocationWithoutChangingTheLayout) {
    static_assert(sizeof(XmlLike) == sizeof(int), "the base adds no data");
    static_assert(!std::is_polymorphic_v<TARNCOMCOREMEM::MemoryBase_1>);
    Derived* d = new Derived;
    ASSERT_NE(d, nullptr);
    std::memset(d->bytes, 1, sizeof d->bytes);
    delete d;
    XmlLike* many = new XmlLike[5];
    EXPECT_EQ(many[4].value, 7);
    delete[] many;
    // The idle program-lifetime managers stay uninitialised.
    EXPECT_EQ(TARNCOMCOREMEM::g_MemoryManagers[3].GetRemaining(), 0);
    EXPECT_EQ(AlgoMem::g_MemoryManagers[0].GetRemaining(), 0);
}

} // namespace
