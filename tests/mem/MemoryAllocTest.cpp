// Handing out and taking back pool blocks: first fit, alignment, reuse of
// freed gaps (neighbouring gaps join because free space is what lies between
// nodes), refused frees, and the figures the reports show.
#include "mem/MemoryManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

struct Step {
    enum Kind { Alloc, Free, FreeStale, FreeForeign } kind;
    std::size_t sizeOrIndex; // Alloc: size; Free*: index of an earlier Alloc step
    long expected;           // Alloc: payload offset from the pool start, -1 for none;
                             // Free*: 1 accepted, 0 refused
};

struct Scenario {
    const char* name;
    std::size_t poolSize;
    std::vector<Step> steps;
    int32_t allocated, peak;
};

const Scenario kScenarios[] = {
    {"first fit in address order, sizes kept, next header aligned",
     256,
     {{Step::Alloc, 32, 32}, {Step::Alloc, 1, 80}, {Step::Alloc, 0, 112}, {Step::Alloc, 0, 128}},
     48 + 17 + 16 + 16,
     97},
    {"exact fit of the last gap, then nothing left",
     256,
     {{Step::Alloc, 32, 32}, {Step::Alloc, 176, 80}, {Step::Alloc, 0, -1}},
     48 + 192,
     240},
    {"too large for the pool or any gap",
     256,
     {{Step::Alloc, 225, -1}, {Step::Alloc, 1u << 30, -1}, {Step::Alloc, 224, 32}},
     240,
     240},
    {"a freed middle block takes a block of its size, a larger one goes to the end",
     512,
     {{Step::Alloc, 32, 32},
      {Step::Alloc, 32, 80},
      {Step::Alloc, 32, 128},
      {Step::Free, 1, 1},
      {Step::Alloc, 48, 176},
      {Step::Alloc, 32, 80}},
     3 * 48 + 64,
     3 * 48 + 64},
    {"two freed neighbours join into one gap",
     512,
     {{Step::Alloc, 32, 32},
      {Step::Alloc, 32, 80},
      {Step::Alloc, 32, 128},
      {Step::Free, 0, 1},
      {Step::Free, 1, 1},
      {Step::Alloc, 80, 32}},
     48 + 96,
     144},
    {"freeing the last block returns its space to the tail",
     256,
     {{Step::Alloc, 100, 32}, {Step::Free, 0, 1}, {Step::Alloc, 224, 32}},
     240,
     240},
    {"double free, foreign pointers and the head are refused",
     256,
     {{Step::Alloc, 16, 32},
      {Step::Free, 0, 1},
      {Step::Free, 0, 0},
      {Step::Alloc, 16, 32},
      {Step::FreeStale, 3, 0},
      {Step::FreeForeign, 0, 0}},
     32,
     32},
};

class AllocTest : public testing::TestWithParam<Scenario> {};

TEST_P(AllocTest, StepsKeepTheChainSound) {
    const Scenario& s = GetParam();
    alignas(16) static uint8_t area[4096];
    TARNCOMCOREMEM::MemoryManager manager;
    ASSERT_TRUE(manager.Initialize(area, s.poolSize));
    std::vector<uint8_t*> payloads;
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
        const Step& step = s.steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        uint8_t* result = nullptr;
        switch (step.kind) {
        case Step::Alloc:
            result = static_cast<uint8_t*>(manager.Allocate(step.sizeOrIndex));
            EXPECT_EQ(result ? result - area : -1, step.expected);
            if (result) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(result) % 16, 0u);
                std::fill_n(result, step.sizeOrIndex, 0xC5); // must not hurt the chain
            }
            break;
        case Step::Free:
            EXPECT_EQ(manager.Free(payloads.at(step.sizeOrIndex)), step.expected == 1);
            break;
        case Step::FreeStale: // inside a live payload, not its start
            EXPECT_EQ(manager.Free(payloads.at(step.sizeOrIndex) + 8), step.expected == 1);
            EXPECT_FALSE(manager.Free(area + 16)) << "the head node's payload";
            break;
        case Step::FreeForeign: {
            uint8_t elsewhere[32];
            EXPECT_FALSE(manager.Free(elsewhere + 16));
            EXPECT_FALSE(manager.Free(area + s.poolSize + 16));
            EXPECT_FALSE(manager.Free(nullptr));
            break;
        }
        }
        payloads.push_back(result);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(manager.CheckNodes());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(manager.GetAllocated(), s.allocated);
    EXPECT_EQ(manager.GetPeak(), s.peak);
    EXPECT_EQ(manager.GetRemaining(), int32_t(s.poolSize) - s.allocated);
}

INSTANTIATE_TEST_SUITE_P(Pool, AllocTest, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return "Scenario" + std::to_string(info.index);
                         });

} // namespace
