// The cases that wait out real time limits: the handshake and idle-line
// tries of XModem (about 200 ms per empty read) and the 5000 ms waits of
// both transports for the sensor's answer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "TestFiles.h"
#include "XModemScript.h"
#include "platform/Clock.h"
#include "transport/serial/TransportRS232.h"
#include "transport/serial/TransportRS232_NX.h"
#include "transport/serial/XModem.h"

using namespace serialtest;
using xmodem::ACK;
using xmodem::CAN;
using xmodem::EOT;
using xmodem::NAK;

namespace {

// Lets the far end go silent at a chosen point and checks how long XModem and the two transports
// hold out, what they put on the line meanwhile and which code they return. SlowLine opens COM1 in
// a fresh device root; there the call under test blocks in std::async while the test body drives
// the far end. The SlowTransport cases swap the roles: SendReceive runs in the test body and a
// peer thread answers, joined before the locals it refers to go away.
class SlowLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xm.Port().OpenPort("COM1"));
        ASSERT_TRUE(xm.Port().ConfigureCOMPort(115200));
    }
    TempRoot root;
    FarEnd far{"COM1"};
    XModem xm;
};

using corvtest::Occurrences;

TEST_F(SlowLine, ReceiverThatHearsNothingAsksCrcThenChecksumThenCancels) {
    testing::internal::CaptureStdout();
    std::vector<uint8_t> buf(256);
    auto received = std::async(std::launch::async, [&] { return xm.Receive(buf.data(), 256); });
    // The 1500 ms of quiet must exceed the gap of about 200 ms between two requests, or reading
    // would stop before the receiver has given up.
    std::vector<uint8_t> heard = far.ReadUntilQuiet(1500);
    int result = received.get();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<uint8_t> expected(16, 'C');
    expected.insert(expected.end(), 16, NAK);
    expected.insert(expected.end(), 3, CAN);
    EXPECT_EQ(Hex(heard), Hex(expected));
    EXPECT_EQ(result, 5);
    // One line is printed per empty read: 16 tries with 'C' plus 16 with NAK make 32.
    EXPECT_EQ(Occurrences(out, "\n Receive:  Requesting new control code.  C = -1"), 32u) << out;
}

TEST_F(SlowLine, ReceiverFallsBackToChecksumBlocks) {
    std::vector<uint8_t> buf(256);
    auto received = std::async(std::launch::async, [&] { return xm.Receive(buf.data(), 256); });
    RunScript(far,
              {Us(std::vector<uint8_t>(16, 'C')), Us({NAK}), Them(Block(1, 8, false)), Us({ACK}),
               Them({EOT}), Us({ACK})},
              5000);
    EXPECT_EQ(received.get(), 128);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 128), Pattern(128, 8));
}

TEST_F(SlowLine, SenderWithoutStartRequestCancels) {
    std::vector<uint8_t> data = Pattern(10, 1);
    auto sent = std::async(std::launch::async, [&] { return xm.Send(data.data(), 10); });
    uint64_t start = plat::TickCountMs();
    EXPECT_EQ(Hex(far.Read(3, 6000)), Hex({CAN, CAN, CAN}));
    // Sixteen tries of about 200 ms take 3200 ms; the bound of 3040 ms leaves slack, as the clock
    // starts only after Send was launched.
    EXPECT_GE(plat::TickCountMs() - start, 16 * 190u);
    EXPECT_EQ(sent.get(), 5);
}

TEST_F(SlowLine, SenderRepeatsEndTenTimes) {
    std::vector<uint8_t> data = Pattern(10, 1);
    auto sent = std::async(std::launch::async, [&] { return xm.Send(data.data(), 10); });
    RunScript(far, {Them({'C'})});
    // The whole CRC block, 3 + 128 + 2 = 133 bytes, has to be off the line before the ACK, or its
    // rest would turn up among the EOT bytes compared below.
    far.Read(133, 3000);
    far.Write(ACK);
    EXPECT_EQ(Hex(far.ReadUntilQuiet(800)), Hex(std::vector<uint8_t>(10, EOT)));
    EXPECT_EQ(sent.get(), 4);
}

TEST(SlowTransport, XModemGivesUpWhenTheReplyIsNeverSignalled) {
    TempRoot root;
    FarEnd far("COM3");
    XModem sensor;
    sensor.Port().AttachPort(&far.Port(), false);
    ASSERT_TRUE(sensor.Port().SetTimeouts(130));
    TransportRS232 t;
    TarnConnection rec{};
    rec.comPort = 3;
    rec.baudRate = 115200;
    ASSERT_EQ(t.Open(&rec), kOpenOk);
    std::thread peer([&] {
        for (int attempt = 0; attempt < 2; ++attempt) {
            // 8000 ms outlasts the 5000 ms the transport spends waiting for a reply before it
            // starts its second attempt.
            EXPECT_EQ(Hex(far.Read(2, 8000)), Hex({NAK, NAK}));
            std::vector<uint8_t> buf(256);
            EXPECT_EQ(sensor.Receive(buf.data(), 256), 128);
        }
    });
    uint8_t request[5] = {1, 2, 3, 4, 5};
    std::vector<uint8_t> reply(1024);
    uint32_t length = 1024;
    uint64_t start = plat::TickCountMs();
    EXPECT_EQ(t.SendReceive(&rec, request, 5, reply.data(), &length), 0);
    EXPECT_GE(plat::TickCountMs() - start, 10000u);
    peer.join();
}

TEST(SlowTransport, FramedGivesUpWithoutAReplyLength) {
    TempRoot root;
    FarEnd far("COM9");
    TransportRS232_NX t;
    TarnConnection rec{};
    rec.comPort = 9;
    rec.baudRate = 9600;
    ASSERT_EQ(t.Open(&rec), kOpenOk);
    uint8_t request[3] = {1, 2, 3};
    std::vector<uint8_t> reply(64);
    uint32_t length = 64;
    std::thread peer([&] {
        // Two ACK, four length bytes and the three request bytes.
        far.Read(9, 3000);
        far.Write({0x10, 0x00}); // half a length, then silence
    });
    uint64_t start = plat::TickCountMs();
    EXPECT_EQ(t.SendReceive(&rec, request, 3, reply.data(), &length), 0);
    uint64_t took = plat::TickCountMs() - start;
    peer.join();
    EXPECT_GE(took, 5000u);
    // A second wait of 5000 ms would bring the total to 10000, so this bound also shows that the
    // exchange is not repeated.
    EXPECT_LT(took, 7500u);
}

} // namespace
