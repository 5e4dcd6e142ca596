// USB transport cases that must wait out a real time limit (ctest label
// "slow"): the 10 s lock wait and the 15 s read budget.
#include <gtest/gtest.h>

#include <unistd.h>

#include "CorvTestSupport.h"
#include "UsbHost.h"
#include "handler/TarnDeviceHandler.h"

namespace {

class UsbSlow : public ::testing::Test {
protected:
    void TearDown() override { TarnDeviceHandler::ReleaseInstance(); }
    corvtest::DeviceRootScope root;
    std::string image = root.CopyImage("sample");
    corvtest::Emulator emu;
};

// The emulator holds the sensor's lock longer than the 10 s wait: the
// exchange gives up with the message and sends nothing; once the lock is
// free again the same connection works.
TEST_F(UsbSlow, HeldSensorLockTimesOut) {
    ASSERT_TRUE(emu.Start({"--usb", "s0", "--image", image, "--hold-lock", "12000"}))
        << emu.Error();
    UsbHost host;
    ASSERT_EQ(host.Open(0), kOpenOk);
    std::vector<uint8_t> reply;
    testing::internal::CaptureStdout();
    const int ok = host.Exchange(GetConfigRequest(), &reply);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(printed, "\nMutex timed-out");
    EXPECT_TRUE(emu.Exchanges().empty()) << emu.Log();

    for (int i = 0; i < 100 && emu.Log().find("event=lock-released") == std::string::npos; ++i) {
        usleep(50000);
    }
    EXPECT_EQ(host.Exchange(GetConfigRequest(), &reply), 1);
    EXPECT_EQ(reply.size(), 142u);
}

// A reply that never comes fails the exchange once the read budget is used
// up; the request did arrive, and the connection stays usable: the next
// exchange first makes its probe (answered at once), then its own.
TEST_F(UsbSlow, DroppedReplyFailsAfterTheBudget) {
    ASSERT_TRUE(emu.Start({"--usb", "s0", "--image", image, "--drop", "73:1"})) << emu.Error();
    UsbHost host;
    ASSERT_EQ(host.Open(0), kOpenOk);
    std::vector<uint8_t> reply;
    EXPECT_EQ(host.Exchange(GetConfigRequest(), &reply), 0);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(host.Exchange(GetConfigRequest(), &reply), 1);
    EXPECT_EQ(reply.size(), 142u);
    const auto lines = emu.Exchanges();
    ASSERT_EQ(lines.size(), 3u) << emu.Log();
    EXPECT_EQ(corvtest::LogField(lines[0], "reply"), "dropped");
    EXPECT_EQ(corvtest::LogField(lines[1], "op"), "192");
    EXPECT_EQ(corvtest::LogField(lines[2], "reply"), "142");
}

// A reply that comes only after the host gave up on it must not be taken for
// the answer to a later request: without reading past it first, the next
// request would read the stale Get_Config reply and every exchange after it
// would read the reply of the one before.
TEST_F(UsbSlow, LateReplyIsNotTakenForTheNextAnswer) {
    ASSERT_TRUE(emu.Start({"--usb", "s0", "--image", image, "--delay", "73:19000:1"}))
        << emu.Error();
    UsbHost host;
    ASSERT_EQ(host.Open(0), kOpenOk);
    std::vector<uint8_t> reply;
    EXPECT_EQ(host.Exchange(GetConfigRequest(), &reply), 0);
    // Wait until the sensor has sent its late reply.
    for (int i = 0; i < 100 && emu.Exchanges().empty(); ++i) {
        usleep(50000);
    }
    usleep(200000);
    const std::vector<uint8_t> getCwd = MakePacket(179, 14);
    ASSERT_EQ(host.Exchange(getCwd, &reply), 1);
    EXPECT_EQ(PacketOpcode(reply), 179u);
    ASSERT_EQ(host.Exchange(GetConfigRequest(), &reply), 1);
    EXPECT_EQ(PacketOpcode(reply), 73u);
    EXPECT_EQ(reply.size(), 142u);
}

} // namespace
