// CorvSensorEmu's own behaviour on the USB convention: restart after a
// reset, vanishing, fault rules with counts, clean stops, its command line.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "CorvTestSupport.h"
#include "UsbHost.h"
#include "handler/TarnDeviceHandler.h"

namespace {

// `image` is initialised by a call on `root`, so `root` must stay declared before it. Members go
// in reverse order, so `emu` is destroyed while the device root still exists.
class EmulatorUsb : public ::testing::Test {
protected:
    // Runs before the fixture's members are destroyed, so the handler instance is released while
    // the emulator and device root are still there.
    void TearDown() override { TarnDeviceHandler::ReleaseInstance(); }
    std::string Interface(const std::string& name) const { return root.Root() + "/usb/" + name; }

    corvtest::DeviceRootScope root;
    std::string image = root.CopyImage("sample");
    corvtest::Emulator emu;
};

TEST_F(EmulatorUsb, ResetAnswersThenRestartsTheInterface) {
    ASSERT_TRUE(emu.Start({"--usb", "s0", "--image", image, "--restart-ms", "400"})) << emu.Error();
    {
        // The inner scope destroys this host before the waits below, so the check after the
        // restart goes through a newly opened one.
        UsbHost host;
        ASSERT_EQ(host.Open(0), kOpenOk);
        std::vector<uint8_t> reply;
        ASSERT_EQ(host.Exchange(MakePacket(194, 14), &reply), 1);
        EXPECT_EQ(PacketOpcode(reply), 194u);
    }
    // The path has to be seen gone first; otherwise the wait for its return could be met by the
    // interface from before the reset.
    EXPECT_TRUE(corvtest::WaitForPath(Interface("s0"), 2000, false));
    // Waits for the pipe and not just its folder, as the folder's presence alone would not show
    // that the pipe is there to open.
    ASSERT_TRUE(corvtest::WaitForPath(Interface("s0") + "/PIPE_0x01", 5000, true)) << emu.Log();
    UsbHost again;
    ASSERT_EQ(again.Open(0), kOpenOk);
    std::vector<uint8_t> reply;
    EXPECT_EQ(again.Exchange(GetConfigRequest(), &reply), 1);
    EXPECT_EQ(reply.size(), 142u);
}

TEST_F(EmulatorUsb, VanishesForGoodAfterNExchanges) {
    ASSERT_TRUE(emu.Start({"--usb", "s0", "--image", image, "--vanish-after", "1"})) << emu.Error();
    UsbHost host;
    ASSERT_EQ(host.Open(0), kOpenOk);
    std::vector<uint8_t> reply;
    EXPECT_EQ(host.Exchange(GetConfigRequest(), &reply), 1);
    // The one allowed exchange was answered in full above; only after it does the interface go. As
    // s0 was the sole interface, a later open finds no sensor at all.
    EXPECT_TRUE(corvtest::WaitForPath(Interface("s0"), 2000, false));
    UsbHost later;
    EXPECT_EQ(later.Open(0), kOpenNoSensors);
}

// An --error rule with a count, in each error form: Atomic_Get_Config is one
// of the classes that send their normal reply on a failure, so the own form
// answers the whole record with the error as status.
TEST_F(EmulatorUsb, ErrorRuleWithACount) {
    struct Form {
        std::vector<std::string> option; // none: the default
        uint32_t opcode;
        size_t bytes;
    };
    // The default and "own" expect the same result, 142 bytes under opcode 73, which pins "own" as
    // the default form; "atomic" expects a 14-byte reply under opcode 224.
    for (const Form& f : {Form{{}, 73, 142}, Form{{"--error-form", "own"}, 73, 142},
                          Form{{"--error-form", "atomic"}, 224, 14}}) {
        SCOPED_TRACE(f.option.empty() ? "default" : f.option[1]);
        // Each form gets its own emulator, since the rule's count is used up by the exchanges; the
        // fixture's `emu` stays unstarted here.
        corvtest::Emulator e;
        // The rule reads opcode 73, status -5, two times: of the three exchanges below, i = 0 and
        // 1 fail and i = 2 gets the normal reply.
        std::vector<std::string> args = {"--usb", "s0", "--image", image, "--error", "73:-5:2"};
        args.insert(args.end(), f.option.begin(), f.option.end());
        ASSERT_TRUE(e.Start(args)) << e.Error();
        UsbHost host;
        ASSERT_EQ(host.Open(0), kOpenOk);
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> reply;
            ASSERT_EQ(host.Exchange(GetConfigRequest(), &reply), 1);
            // Fatal on purpose: the header is parsed from the raw pointer next, which must not run
            // past a shorter reply.
            ASSERT_GE(reply.size(), 14u);
            const int16_t status = codec::ParsePacketHeader(reply.data()).status;
            if (i < 2) {
                EXPECT_EQ(reply.size(), f.bytes);
                EXPECT_EQ(PacketOpcode(reply), f.opcode);
                EXPECT_EQ(status, -5);
            } else {
                EXPECT_EQ(reply.size(), 142u);
                EXPECT_EQ(PacketOpcode(reply), 73u);
                EXPECT_EQ(status, 0);
            }
        }
        const std::vector<std::string> log = e.Exchanges();
        // Must hold before log[0] and log[2] are indexed. They are the first failed exchange, such
        // as "224:-5" for the atomic form, and the normal one after the count ran out.
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(corvtest::LogField(log[0], "answer"), std::to_string(f.opcode) + ":-5");
        EXPECT_EQ(corvtest::LogField(log[2], "answer"), "73:0");
        EXPECT_EQ(e.Stop(), 0);
    }
}

TEST_F(EmulatorUsb, StopSignalsRemoveTheInterfaces) {
    for (int sig : {SIGTERM, SIGINT}) {
        // A signal ends the emulator, so each signal needs a fresh one.
        corvtest::Emulator e;
        ASSERT_TRUE(e.Start({"--usb", "a", "--image", image, "--usb", "b", "--image", image}))
            << e.Error();
        // Shows that the interface was there before the signal, so that its absence afterwards
        // means it was removed.
        ASSERT_TRUE(std::filesystem::exists(Interface("a")));
        // The signal is sent directly, and Stop() is called only after both paths are gone, so the
        // removal is the signal's doing and not Stop()'s.
        kill(e.Pid(), sig);
        EXPECT_TRUE(corvtest::WaitForPath(Interface("a"), 5000, false)) << "signal " << sig;
        EXPECT_TRUE(corvtest::WaitForPath(Interface("b"), 5000, false)) << "signal " << sig;
        EXPECT_EQ(e.Stop(), 0);
    }
}

TEST_F(EmulatorUsb, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* inOutput;
    };
    // Usage errors exit with 2 and help with 0. "ownish" checks that a value merely starting with
    // a valid form is refused, and "../up" that a name cannot lead out of the usb folder.
    const Case cases[] = {
        {{"--help"}, 0, "--usb NAME"},
        {{"--usb", "s0"}, 2, "no --image"},
        {{"--image", image}, 2, "must follow"},
        {{"--usb", "s0", "--image", image, "--drop", "x"}, 2, "bad opcode"},
        {{"--usb", "s0", "--image", image, "--error-form", "ownish"}, 2, "own or atomic"},
        {{"--error-form", "own"}, 2, "must follow"},
        {{"--usb", "../up", "--image", image}, 2, "bad interface name"},
        {{"--frobnicate"}, 2, "unknown option"},
    };
    for (const Case& c : cases) {
        // Run as a plain program and not through Emulator, because each of these command lines is
        // expected to end by itself.
        const auto r = corvtest::RunProgram(corvtest::BinPath("CorvSensorEmu"), c.args, 10000);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
        // Both streams are searched together, so the test does not fix which one carries the
        // message.
        EXPECT_NE((r.out + r.err).find(c.inOutput), std::string::npos) << r.out << r.err;
    }
}

} // namespace
