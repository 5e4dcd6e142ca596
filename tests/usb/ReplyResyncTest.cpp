// What an exchange finds when the one before it on the same sensor ended
// without its whole reply and left the give-up mark: a process killed while
// it waited for a late reply or part-way into a reply, a mark of an earlier
// appearance of the sensor, a mark that is no mark. Each next exchange gets
// its own answer. Runs on the FIFO interfaces and (usb.libusb.resync.*, the
// marks) on the mocked bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvTestSupport.h"
#include "TestFiles.h"
#include "UsbHost.h"
#include "codec/usbcb.h"
#include "platform/ExchangeMark.h"
#include "platform/UsbPipe.h"
#include "transport/ReplyResync.h"

namespace {

int CountOp(const corvtest::Emulator& emu, const std::string& op) {
    int n = 0;
    for (const std::string& line : emu.Exchanges()) {
        n += corvtest::LogField(line, "op") == op ? 1 : 0;
    }
    return n;
}

class ReplyResync : public ::testing::Test {
protected:
    void TearDown() override { TarnDeviceHandler::ReleaseInstance(); }
    void Start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = corvtest::UsbSensorArgs(0);
        args.insert(args.end(), {"--image", image});
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(emu.Start(args)) << emu.Error();
    }
    // Sets the sensor's mark as an earlier holder would have left it.
    void LeaveMark(UsbHost& host, const std::string& text) {
        plat::MarkHandle mark = plat::OpenExchangeMark(host.LockName());
        ASSERT_NE(mark, plat::kNoMark);
        EXPECT_TRUE(plat::WriteExchangeMark(mark, text));
        plat::CloseExchangeMark(mark);
    }
    // Two exchanges of different classes, each answered by its own reply.
    void ExpectOwnAnswers(UsbHost& host) {
        std::vector<uint8_t> reply;
        ASSERT_EQ(host.Exchange(MakePacket(179, 14), &reply), 1);
        EXPECT_EQ(PacketOpcode(reply), 179u);
        ASSERT_EQ(host.Exchange(GetConfigRequest(), &reply), 1);
        EXPECT_EQ(PacketOpcode(reply), 73u);
        EXPECT_EQ(reply.size(), 142u);
    }
    corvtest::DeviceRootScope root;
    std::string image = root.CopyImage("sample");
    corvtest::Emulator emu;
};

// Killed while the sensor still works on its request: the reply comes after
// the next process started, which reads past it.
TEST_F(ReplyResync, AProcessKilledWhileItWaitedLeavesTheNextItsOwnAnswer) {
    Start({"--delay", "176:3000:1"});
    const std::string get = corvtest::BinPath("CorvCtl");
    const corvtest::RunResult killed =
        corvtest::RunProgram(get, {"--quiet", "get", "A:/version.txt", "-"}, 1000);
    EXPECT_TRUE(killed.timedOut);
    const corvtest::RunResult next =
        corvtest::RunProgram(get, {"--quiet", "get", "A:/logs/boot.log", "-"}, 30000);
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(next.out == corvtest::ReadAll(image + "/logs/boot.log")) << next.out;
    EXPECT_EQ(CountOp(emu, "192"), 1) << emu.Log();
}

struct LeftCase {
    const char* name;
    // The mark's text for this host (its instance), or a fixed text.
    std::string (*mark)(const std::string& instance);
    bool probes; // whether the next exchange makes a probe first
};

void PrintTo(const LeftCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyResyncLeft : public ReplyResync, public ::testing::WithParamInterface<LeftCase> {};

// A holder that ended part-way into a Get_Config reply (32 of its 154 bytes
// taken) left the mark that says so, or another one.
TEST_P(ReplyResyncLeft, TheNextExchangeGetsItsOwnAnswer) {
    Start();
    UsbHost host;
    ASSERT_EQ(host.Open(0), kOpenOk);
    TransportUSB& usb = host.Usb();
    uint8_t block[kUsbcbSize];
    const std::vector<uint8_t> request = GetConfigRequest();
    PackUsbcb(MakeRequestUsbcb(static_cast<uint32_t>(request.size())), block);
    ASSERT_TRUE(plat::BeginUsbExchange(host.conn.secondHandle));
    ASSERT_TRUE(usb.WriteBytes(host.conn.secondHandle, block, kUsbcbSize, 5000));
    ASSERT_TRUE(usb.WriteBytes(host.conn.secondHandle, request.data(),
                               static_cast<uint32_t>(request.size()), 5000));
    uint8_t taken[32];
    ASSERT_TRUE(usb.ReadBytes(host.conn.firstHandle, taken, kUsbcbSize, 5000));
    ASSERT_TRUE(usb.ReadBytes(host.conn.firstHandle, taken + kUsbcbSize, 20, 5000));
    plat::EndUsbExchange(host.conn.secondHandle);
    LeaveMark(host, GetParam().mark(plat::UsbPipeInstance(host.conn.firstHandle)));
    if (GetParam().probes) {
        ExpectOwnAnswers(host);
        EXPECT_EQ(CountOp(emu, "192"), 1) << emu.Log();
    } else {
        // The mark is void: the rest of that reply is still there, and it
        // is what the next exchange reads; nothing was probed.
        std::vector<uint8_t> reply;
        host.Exchange(MakePacket(179, 14), &reply);
        EXPECT_EQ(CountOp(emu, "192"), 0) << emu.Log();
    }
}

std::string PartWay(const std::string& instance) {
    // 12 bytes of control block and 20 of the packet: the exact place.
    std::vector<uint8_t> frame(32, 0);
    PackUsbcb(MakeRequestUsbcb(142), frame.data());
    codec::PacketHeader header;
    header.opcode = 73;
    header.payloadLength = 128;
    codec::PackPacketHeader(header, frame.data() + kUsbcbSize);
    return resync::Encode(resync::StreamPoint::Taken(frame.data(), 32), instance);
}
std::string Unplaced(const std::string& instance) {
    return resync::Encode(resync::StreamPoint::Unplaced(), instance);
}
std::string NoMark(const std::string&) {
    return "not a mark at all";
}
std::string OtherAppearance(const std::string&) {
    return PartWay("an-earlier-appearance");
}

INSTANTIATE_TEST_SUITE_P(Marks, ReplyResyncLeft,
                         ::testing::Values(LeftCase{"ThePlaceInTheReply", PartWay, true},
                                           LeftCase{"APlaceUnknown", Unplaced, true},
                                           LeftCase{"ATextThatIsNoMark", NoMark, true},
                                           LeftCase{"AMarkOfAnEarlierAppearance", OtherAppearance,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
