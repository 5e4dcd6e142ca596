// Block layout and check sums, from bytes alone.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "codec/XModemBlock.h"

namespace {

TEST(XModemCheck, Crc16MatchesTheXmodemCheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(xmodem::Crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x31C3);
}

struct LayoutCase {
    const char* name;
    std::vector<uint8_t> data;
    bool crc;
    size_t size;
    std::vector<uint8_t> check; // the bytes after the 128 data bytes
};

std::vector<uint8_t> Counting128() {
    std::vector<uint8_t> v(128);
    std::iota(v.begin(), v.end(), 0);
    return v;
}

class BlockLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BlockLayout, LaysOutHeaderPaddedDataAndCheck) {
    const LayoutCase& c = GetParam();
    uint8_t out[xmodem::kCrcBlockSize + 8];
    std::fill(std::begin(out), std::end(out), 0xEE);
    size_t size = xmodem::BuildBlock(7, c.data.data(), c.data.size(), c.crc, out);
    ASSERT_EQ(size, c.size);
    EXPECT_EQ(out[0], xmodem::SOH);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[2], 248);
    std::vector<uint8_t> payload(out + 3, out + 3 + 128);
    std::vector<uint8_t> expected = c.data;
    if (expected.size() < 128) {
        expected.push_back(0x1A);
    }
    expected.resize(128, 0);
    EXPECT_EQ(payload, expected);
    EXPECT_EQ(std::vector<uint8_t>(out + 131, out + size), c.check);
    EXPECT_EQ(out[size], 0xEE) << "wrote past the block";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockLayout,
    ::testing::Values(LayoutCase{"EmptyCrc", {}, true, 133, {0x59, 0x5E}},
                      LayoutCase{"EmptyChecksum", {}, false, 132, {0x1A}},
                      LayoutCase{"TwoBytesCrc", {0x41, 0x42}, true, 133, {0xBA, 0x3C}},
                      LayoutCase{"TwoBytesChecksum", {0x41, 0x42}, false, 132, {0x9D}},
                      LayoutCase{"FullCrcHasNoMark", Counting128(), true, 133, {0xE8, 0x0A}},
                      LayoutCase{"FullChecksum", Counting128(), false, 132, {0xC0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XModemCheck, CheckMatchesRejectsOneFlippedBit) {
    std::vector<uint8_t> data = Counting128();
    const uint8_t crc[2] = {0xE8, 0x0A};
    const uint8_t sum[1] = {0xC0};
    EXPECT_TRUE(xmodem::CheckMatches(data.data(), 128, crc, true));
    EXPECT_TRUE(xmodem::CheckMatches(data.data(), 128, sum, false));
    data[77] ^= 0x10;
    EXPECT_FALSE(xmodem::CheckMatches(data.data(), 128, crc, true));
    EXPECT_FALSE(xmodem::CheckMatches(data.data(), 128, sum, false));
}

} // namespace
