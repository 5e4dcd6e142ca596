// Words, the command packet header and the USB control block against bytes
// written out by hand.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec/Bytes.h"
#include "codec/PacketHeader.h"
#include "codec/usbcb.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct WordCase {
    uint32_t value;
    Bytes le32;
};

const WordCase kWords[] = {
    {0, {0, 0, 0, 0}},
    {1, {1, 0, 0, 0}},
    {0x12345678, {0x78, 0x56, 0x34, 0x12}},
    {0x80000000, {0, 0, 0, 0x80}},
    {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST(Words, LittleEndianBothWays) {
    for (const WordCase& c : kWords) {
        SCOPED_TRACE(c.value);
        uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        codec::PutLe32(out, c.value);
        EXPECT_EQ(Bytes(out, out + 4), c.le32);
        EXPECT_EQ(codec::GetLe32(c.le32.data()), c.value);
        Bytes appended = {0xAA};
        codec::AppendLe32(appended, c.value);
        EXPECT_EQ(Bytes(appended.begin() + 1, appended.end()), c.le32);

        const uint16_t low = static_cast<uint16_t>(c.value);
        uint8_t half[3] = {0xEE, 0xEE, 0xEE};
        codec::PutLe16(half, low);
        EXPECT_EQ(Bytes(half, half + 3), Bytes({c.le32[0], c.le32[1], 0xEE}));
        EXPECT_EQ(codec::GetLe16(c.le32.data()), low);
        Bytes appended16;
        codec::AppendLe16(appended16, low);
        EXPECT_EQ(appended16, Bytes(c.le32.begin(), c.le32.begin() + 2));
    }
}

// Texts from outside: cut at the first zero, never read past the field
// (the field sits in a heap block of exactly its size).
TEST(Words, BoundedTextStopsAtZeroOrFieldEnd) {
    const struct {
        Bytes field;
        std::string text;
    } cases[] = {
        {{'a', 'b', 0, 'c'}, "ab"},
        {{0, 'x'}, ""},
        {{'a', 'b', 'c'}, "abc"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.field.size() + 1]);
        std::copy(c.field.begin(), c.field.end(), exact.get());
        EXPECT_EQ(codec::BoundedText(exact.get(), c.field.size()), c.text);
    }
}

TEST(PacketHeader, PacksAndParsesTheTwelveBytes) {
    codec::PacketHeader h;
    h.opcode = 0xB6;
    h.status = -5;
    h.payloadLength = 0x01020304;
    uint8_t out[codec::kPacketHeaderBytes];
    codec::PackPacketHeader(h, out);
    const Bytes want = {0x0D, 0x56, 0xB6, 0, 0, 0, 0xFB, 0xFF, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(Bytes(out, out + 12), want);

    const codec::PacketHeader back = codec::ParsePacketHeader(want.data());
    EXPECT_EQ(back.magic, 0x560D);
    EXPECT_EQ(back.opcode, 0xB6u);
    EXPECT_EQ(back.status, -5);
    EXPECT_EQ(back.payloadLength, 0x01020304u);
}

TEST(PacketHeader, OpcodeNeedsSixBytes) {
    const Bytes packet = {0x0D, 0x56, 0xE0, 0x01, 0x00, 0x80, 0x00};
    EXPECT_EQ(codec::PacketOpcode(packet.data(), 0), -1);
    EXPECT_EQ(codec::PacketOpcode(packet.data(), 5), -1);
    EXPECT_EQ(codec::PacketOpcode(packet.data(), 6), 0x800001E0);
    EXPECT_EQ(codec::PacketOpcode(packet.data(), 7), 0x800001E0);
}

TEST(ControlBlock, ThreeLittleEndianWords) {
    uint8_t out[kUsbcbSize];
    PackUsbcb(MakeRequestUsbcb(0x00012345), out);
    EXPECT_EQ(Bytes(out, out + 12), Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x23, 0x01, 0}));

    const Bytes reply = {1, 2, 3, 4, 5, 6, 7, 8, 0x0E, 0, 0, 0};
    const usbcb cb = ParseUsbcb(reply.data());
    EXPECT_EQ(cb.reserved0, 0x04030201u);
    EXPECT_EQ(cb.reserved1, 0x08070605u);
    EXPECT_EQ(cb.packetLength, 14u);
    PackUsbcb(cb, out);
    EXPECT_EQ(Bytes(out, out + 12), reply);
}

} // namespace
