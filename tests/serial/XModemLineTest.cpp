// XModem::Send and XModem::Receive over an emulated line against a scripted
// far end: block sequences, acknowledgements, repeats, cancels, capacity.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <unistd.h>

#include "XModemScript.h"
#include "transport/serial/XModem.h"

using namespace serialtest;
using xmodem::ACK;
using xmodem::CAN;
using xmodem::EOT;
using xmodem::NAK;

namespace {

// Runs XModem::Send and XModem::Receive on COM1 while the test body plays the other side, either
// block by block or from a list of Us and Them steps. The call under test blocks on the far end's
// answers, so it runs in std::async and its result is fetched once the dialogue is over. The
// members are built in the order they need: root sets the device root, far publishes the line
// there, and SetUp opens it through xm. Two single cases at the end cover Purge and a read on a
// line whose far end is gone.
class XModemLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xm.Port().OpenPort("COM1")) << xm.Port().GetLastErrorText();
        ASSERT_TRUE(xm.Port().ConfigureCOMPort(115200)) << xm.Port().GetLastErrorText();
    }
    TempRoot root;
    FarEnd far{"COM1"};
    XModem xm;
};

// ---- Send: the far end is a receiver that records the blocks ----

struct SendCase {
    const char* name;
    size_t length;
    uint8_t start;                  // 'C' or NAK
    // An entry of 0 stands for a block that holds only padding.
    std::vector<size_t> blockBytes; // data bytes per block as sent
};

class XModemSendLayout : public XModemLine, public ::testing::WithParamInterface<SendCase> {};

TEST_P(XModemSendLayout, SendsPaddedBlocksAndCountsThem) {
    const SendCase& c = GetParam();
    const bool crc = c.start == 'C';
    // Start byte, block number and its complement, 128 data bytes, then two CRC bytes or one
    // checksum byte: 133 or 132.
    const size_t blockSize = crc ? 133 : 132;
    std::vector<uint8_t> data = Pattern(c.length, 9);
    // The future is declared after data, so when an ASSERT below returns early its destructor
    // waits for Send to finish before data is freed.
    auto sent =
        std::async(std::launch::async, [&] { return xm.Send(data.data(), uint32_t(data.size())); });
    far.Write(c.start);
    std::vector<std::vector<uint8_t>> blocks;
    for (;;) {
        // One byte is read first because it decides how much follows: EOT stands alone, while SOH
        // opens a block with blockSize - 1 bytes still to come.
        std::vector<uint8_t> first = far.Read(1, 3000);
        ASSERT_EQ(first.size(), 1u) << "sender went quiet after " << blocks.size() << " blocks";
        if (first[0] == EOT) {
            far.Write(ACK);
            break;
        }
        ASSERT_EQ(first[0], xmodem::SOH);
        std::vector<uint8_t> rest = far.Read(blockSize - 1, 3000);
        ASSERT_EQ(rest.size(), blockSize - 1) << "block " << blocks.size() + 1 << " is short";
        // Puts the start byte back so that the stored block can be compared whole.
        rest.insert(rest.begin(), first[0]);
        blocks.push_back(rest);
        far.Write(ACK);
    }
    // Send reports whole blocks, padding included: 130 bytes give 256, and an empty input gives
    // 128.
    EXPECT_EQ(sent.get(), int(128 * c.blockBytes.size()));
    ASSERT_EQ(blocks.size(), c.blockBytes.size());
    size_t offset = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Sized for the longer CRC form; in checksum mode only the first 132 bytes are filled and
        // compared.
        uint8_t want[xmodem::kCrcBlockSize];
        // Numbering starts at 1 and wraps in eight bits: index 254 gives 255, index 255 gives 0,
        // and the last block of the long case, index 257, gives 2.
        xmodem::BuildBlock(uint8_t(i + 1), data.data() + offset, c.blockBytes[i], crc, want);
        EXPECT_EQ(Hex(blocks[i]), Hex(std::vector<uint8_t>(want, want + blockSize)))
            << "block " << i + 1;
        offset += c.blockBytes[i];
    }
}

// Lists full blocks of 128 followed by the given tail: Blocks(257, {5}) has 258 entries, the last
// one 5.
std::vector<size_t> Blocks(size_t full, std::initializer_list<size_t> tail) {
    std::vector<size_t> v(full, 128);
    v.insert(v.end(), tail);
    return v;
}

// The sender ends with a block that is not full, so a length of 128 needs a second block of
// padding alone; the block count is length / 128 + 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, XModemSendLayout,
    ::testing::Values(SendCase{"EmptyIsOneMarkBlock", 0, 'C', {0}},
                      SendCase{"FullBlockIsFollowedByMarkBlock", 128, 'C', {128, 0}},
                      SendCase{"TwoBytesPastABlockCrc", 130, 'C', {128, 2}},
                      SendCase{"TwoBytesPastABlockChecksum", 130, NAK, {128, 2}},
                      SendCase{"OneByteChecksum", 1, NAK, {1}},
                      // 258 blocks: the block number wraps from 255 to 0.
                      SendCase{"BlockNumberWraps", 257 * 128 + 5, 'C', Blocks(257, {5})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Send: receivers that refuse or cancel ----

struct SendFailureCase {
    const char* name;
    std::vector<Step> script;
    // 128 is the count for one delivered block; 3 means that the far end cancelled and 4 that the
    // block was refused for good.
    int result;
};

class XModemSendFailure : public XModemLine,
                          public ::testing::WithParamInterface<SendFailureCase> {};

TEST_P(XModemSendFailure, EndsWithTheCodeAndTheAgreedBytes) {
    const SendFailureCase& c = GetParam();
    std::vector<uint8_t> data = Pattern(40, 1);
    auto sent =
        std::async(std::launch::async, [&] { return xm.Send(data.data(), uint32_t(data.size())); });
    RunScript(far, c.script);
    EXPECT_EQ(sent.get(), c.result);
    // The line must stay quiet after the script, which rules out another copy of the block or a
    // late cancel.
    EXPECT_EQ(Hex(far.ReadUntilQuiet(300)), "") << "bytes after the end";
}

// Builds the block that Send makes from the test's 40 bytes; the pattern arguments here and in the
// test body must stay the same.
std::vector<uint8_t> ShortBlock(bool crc) {
    std::vector<uint8_t> data = Pattern(40, 1);
    uint8_t out[xmodem::kCrcBlockSize];
    size_t n = xmodem::BuildBlock(1, data.data(), data.size(), crc, out);
    return std::vector<uint8_t>(out, out + n);
}

// In the last case the first NAK is the start request for checksum mode, not a refusal. The two
// after it each refuse a copy of block 1, and the sender then cancels with three CAN.
INSTANTIATE_TEST_SUITE_P(
    Cases, XModemSendFailure,
    ::testing::Values(SendFailureCase{"CancelInsteadOfStart", {Them({CAN, CAN}), Us({ACK})}, 3},
                      SendFailureCase{"StrayByteBeforeStart",
                                      {Them({'x', 'C'}), Us(ShortBlock(true)), Them({ACK}),
                                       Us({EOT}), Them({ACK})},
                                      128},
                      SendFailureCase{
                          "CancelAfterBlock",
                          {Them({'C'}), Us(ShortBlock(true)), Them({CAN, CAN}), Us({ACK})},
                          3},
                      SendFailureCase{"EveryCopyRefused",
                                      {Them({NAK}), Us(ShortBlock(false)), Them({NAK}),
                                       Us(ShortBlock(false)), Them({NAK}), Us({CAN, CAN, CAN})},
                                      4}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Receive: the far end is a scripted sender ----

struct ReceiveCase {
    const char* name;
    uint32_t capacity;
    std::vector<Step> script;
    int result;
    std::vector<uint8_t> stored; // expected buffer contents up to the result
};

class XModemReceive : public XModemLine, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(XModemReceive, StoresAcknowledgesAndEnds) {
    const ReceiveCase& c = GetParam();
    // The 16 bytes behind the capacity are a guard area, checked at the end for writes past the
    // limit.
    std::vector<uint8_t> buffer(c.capacity + 16, 0xEE);
    auto received =
        std::async(std::launch::async, [&] { return xm.Receive(buffer.data(), c.capacity); });
    RunScript(far, c.script);
    int result = received.get();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Hex(far.ReadUntilQuiet(300)), "") << "bytes after the end";
    // An end code is not a byte count: cases that end with 3 or 6 list nothing as stored, so the
    // comparison is skipped for them. The capacity case lists 128 bytes but compares only the 100
    // that were reported.
    if (result >= 0 && size_t(result) <= c.stored.size()) {
        EXPECT_EQ(Hex(std::vector<uint8_t>(buffer.begin(), buffer.begin() + result)),
                  Hex(std::vector<uint8_t>(c.stored.begin(), c.stored.begin() + result)));
    }
    for (size_t i = c.capacity; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], 0xEE) << "wrote past the capacity at " << i;
    }
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) {
        v.insert(v.end(), p.begin(), p.end());
    }
    return v;
}

// Works on its own copy and flips the lowest bit of one byte. In a CRC block, index 132 is the
// last CRC byte and index 2 the complement of the block number.
std::vector<uint8_t> Corrupt(std::vector<uint8_t> b, size_t at) {
    b[at] ^= 0x01;
    return b;
}

// A repeat of the last block is acknowledged but not stored, so a sender that missed an ACK can go
// on without doubling data; a second repeat in a row ends the transfer with three CAN and 6. Data
// past the capacity is acknowledged too: with room for 100 bytes, two blocks are accepted and 100
// is returned. A damaged or out-of-order block gets NAK, and the right one is then taken as usual.
INSTANTIATE_TEST_SUITE_P(
    Cases, XModemReceive,
    ::testing::Values(
        ReceiveCase{"TwoCrcBlocks",
                    1024,
                    {Us({'C'}), Them(Block(1, 1, true)), Us({ACK}), Them(Block(2, 2, true)),
                     Us({ACK}), Them({EOT}), Us({ACK})},
                    256,
                    Join({Pattern(128, 1), Pattern(128, 2)})},
        ReceiveCase{"LongBlockAccepted",
                    4096,
                    {Us({'C'}), Them(LongBlock(1, 3)), Us({ACK}), Them({EOT}), Us({ACK})},
                    1024,
                    Pattern(1024, 3)},
        ReceiveCase{"RepeatAcknowledgedNotStored",
                    1024,
                    {Us({'C'}), Them(Block(1, 1, true)), Us({ACK}), Them(Block(1, 1, true)),
                     Us({ACK}), Them(Block(2, 2, true)), Us({ACK}), Them({EOT}), Us({ACK})},
                    256,
                    Join({Pattern(128, 1), Pattern(128, 2)})},
        ReceiveCase{"SecondRepeatAborts",
                    1024,
                    {Us({'C'}), Them(Block(1, 1, true)), Us({ACK}), Them(Block(1, 1, true)),
                     Us({ACK}), Them(Block(1, 1, true)), Us({CAN, CAN, CAN})},
                    6,
                    {}},
        ReceiveCase{"PastCapacityAcknowledgedAndDropped",
                    100,
                    {Us({'C'}), Them(Block(1, 1, true)), Us({ACK}), Them(Block(2, 2, true)),
                     Us({ACK}), Them({EOT}), Us({ACK})},
                    100,
                    Pattern(128, 1)},
        ReceiveCase{"EotBeforeAnyBlock", 1024, {Us({'C'}), Them({EOT}), Us({ACK})}, 0, {}},
        ReceiveCase{"BadCrcRefusedThenResent",
                    1024,
                    {Us({'C'}), Them(Corrupt(Block(1, 1, true), 132)), Us({NAK}),
                     Them(Block(1, 1, true)), Us({ACK}), Them({EOT}), Us({ACK})},
                    128,
                    Pattern(128, 1)},
        ReceiveCase{"BadComplementRefused",
                    1024,
                    {Us({'C'}), Them(Corrupt(Block(1, 1, true), 2)), Us({NAK}),
                     Them(Block(1, 1, true)), Us({ACK}), Them({EOT}), Us({ACK})},
                    128,
                    Pattern(128, 1)},
        ReceiveCase{"BlockFromTheFutureRefused",
                    1024,
                    {Us({'C'}), Them(Block(3, 1, true)), Us({NAK}), Them(Block(1, 1, true)),
                     Us({ACK}), Them({EOT}), Us({ACK})},
                    128,
                    Pattern(128, 1)},
        ReceiveCase{"SenderCancels", 1024, {Us({'C'}), Them({CAN, CAN}), Us({ACK})}, 3, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XModemLine, PurgeDiscardsAtMostSixBytes) {
    far.Write({1, 2, 3, 4, 5, 6, 7, 8});
    // Gives the eight bytes time to cross the pseudo-terminal, so Purge finds them waiting.
    usleep(50 * 1000);
    xm.Purge();
    uint8_t byte = 0;
    ASSERT_TRUE(xm.Port().ReadByte(byte));
    // Bytes 1 to 6 are gone, so the next one read is 7.
    EXPECT_EQ(byte, 7);
}

} // namespace

namespace {

TEST(SerialComRead, FailureWhenTheLineIsGonePrintsTimeout) {
    TempRoot root;
    // Held by pointer so that the far end can be closed while the port stays open.
    auto far = std::make_unique<FarEnd>("COM1");
    SerialCom port;
    ASSERT_TRUE(port.OpenPort("COM1"));
    ASSERT_TRUE(port.ConfigureCOMPort(9600));
    far.reset();
    // Capture starts after the setup, so the text compared below comes from ReadByte alone.
    testing::internal::CaptureStdout();
    uint8_t byte;
    bool got = port.ReadByte(byte);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(got);
    EXPECT_EQ(out, "\nTimeout");
}

} // namespace
