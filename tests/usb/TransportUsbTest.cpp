// The USB transport against the emulator in its own process: chunked
// transfers as the sensor sees them, replies that do not fit, the Open result
// codes, the per-sensor lock between processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "CorvTestSupport.h"
#include "UsbHost.h"
#include "handler/TarnDeviceHandler.h"

namespace {

class UsbTransportTest : public ::testing::Test {
protected:
    void TearDown() override { TarnDeviceHandler::ReleaseInstance(); }

    void StartSensors(const std::vector<std::string>& extra = {}, int sensors = 1) {
        std::vector<std::string> args;
        for (int i = 0; i < sensors; ++i) {
            args.insert(args.end(), {"--usb", "s" + std::to_string(i), "--image", image});
            if (i == 0) {
                args.insert(args.end(), extra.begin(), extra.end());
            }
        }
        ASSERT_FALSE(image.empty());
        ASSERT_TRUE(emu.Start(args)) << emu.Error();
    }

    corvtest::DeviceRootScope root;
    std::string image = root.CopyImage("sample");
    corvtest::Emulator emu;
};

struct ChunkCase {
    uint32_t length;
    const char* reads; // pipe reads the sensor saw: control block, then the packet
};

class UsbChunking : public UsbTransportTest, public ::testing::WithParamInterface<ChunkCase> {};

// A chunk is written in one piece and the next one 10 ms later, so the
// sensor's reads fall exactly on the chunk borders; a request that was
// written in one go or split elsewhere shows up as other read sizes.
TEST_P(UsbChunking, RequestArrivesWholeInChunks) {
    StartSensors();
    UsbHost host;
    ASSERT_EQ(host.Open(0), kOpenOk);
    std::vector<uint8_t> reply;
    ASSERT_EQ(host.Exchange(MakePacket(177, GetParam().length), &reply), 1);
    EXPECT_GE(reply.size(), 14u);
    const auto lines = emu.Exchanges();
    ASSERT_EQ(lines.size(), 1u) << emu.Log();
    EXPECT_EQ(corvtest::LogField(lines[0], "len"), std::to_string(GetParam().length));
    EXPECT_EQ(corvtest::LogField(lines[0], "reads"), GetParam().reads) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Sizes, UsbChunking,
                         ::testing::Values(ChunkCase{65536, "12,65536"},
                                           ChunkCase{65537, "12,65536,1"},
                                           ChunkCase{131072, "12,65536,65536"}),
                         [](const auto& info) { return std::to_string(info.param.length); });

struct OversizeCase {
    const char* name;
    std::vector<std::string> faults;
    uint32_t capacity;
};

class UsbOversizeReply : public UsbTransportTest,
                         public ::testing::WithParamInterface<OversizeCase> {};

// A reply longer than the buffer fails the exchange before any packet byte
// is read: the whole packet is still waiting in the pipe afterwards.
TEST_P(UsbOversizeReply, FailsBeforeThePacketIsRead) {
    StartSensors(GetParam().faults);
    UsbHost host;
    ASSERT_EQ(host.Open(0), kOpenOk);
    std::vector<uint8_t> reply;
    EXPECT_EQ(host.Exchange(GetConfigRequest(), &reply, GetParam().capacity), 0);
    EXPECT_TRUE(reply.empty());

    std::vector<uint8_t> packet(142);
    ASSERT_TRUE(host.Usb().ReadBytes(host.conn.firstHandle, packet.data(), 142, 1000));
    EXPECT_EQ(packet[0], 0x0D);
    EXPECT_EQ(packet[1], 0x56);
    EXPECT_EQ(PacketOpcode(packet), 73u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbOversizeReply,
                         ::testing::Values(OversizeCase{"AnnouncedBeyondTheReceiveBuffer",
                                                        {"--announce", "73:2097153"},
                                                        0x200000},
                                           OversizeCase{"TrueLengthBeyondASmallBuffer", {}, 141}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbTransportTest, ZeroLengthReplyIsAnExchangeOfNothing) {
    StartSensors({"--truncate", "73:0:1"});
    UsbHost host;
    ASSERT_EQ(host.Open(0), kOpenOk);
    std::vector<uint8_t> reply;
    EXPECT_EQ(host.Exchange(GetConfigRequest(), &reply), 1);
    EXPECT_TRUE(reply.empty());
    // The stream is still in step: the next reply is whole.
    EXPECT_EQ(host.Exchange(GetConfigRequest(), &reply), 1);
    EXPECT_EQ(reply.size(), 142u);
}

TEST_F(UsbTransportTest, OpenPicksTheSensorByIndexAndNamesItsLock) {
    StartSensors({}, 2);
    TarnConnection none{};
    TransportUSB never(root.Root() + "/usb/s0");
    EXPECT_EQ(LockNameOf(never, &none), "");

    struct Case {
        int index;
        int result;
    };
    for (Case c : {Case{0, kOpenOk}, Case{1, kOpenOk}, Case{2, kOpenNoSuchSensor},
                   Case{-1, kOpenNoSuchSensor}}) {
        UsbHost host;
        EXPECT_EQ(host.Open(c.index), c.result) << "index " << c.index;
        if (c.result == kOpenOk) {
            const std::string path = root.Root() + "/usb/s" + std::to_string(c.index);
            EXPECT_EQ(host.LockName(), "CORV" + path.substr(4));
            std::vector<uint8_t> reply;
            EXPECT_EQ(host.Exchange(GetConfigRequest(), &reply), 1);
        }
    }
    const auto lines = emu.Exchanges();
    ASSERT_EQ(lines.size(), 2u) << emu.Log();
    EXPECT_EQ(lines[0].rfind("usb s0 ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("usb s1 ", 0), 0u);
}

// A sensor that the listing does not hold (the device service may name a USB
// index beyond it) has no interface: its OUT pipe cannot be opened.
TEST_F(UsbTransportTest, OpenWithoutSensorsOrInterface) {
    UsbHost host;
    EXPECT_EQ(host.Open(0), kOpenNoSensors); // no <root>/usb at all
    EXPECT_FALSE(host.transport);
    StartSensors();
    TarnConnection conn{};
    TransportUSB absent("");
    EXPECT_EQ(absent.Open(&conn), kOpenOutPipeFailed);
    EXPECT_EQ(conn.secondHandle, 0);
}

TEST_F(UsbTransportTest, OpenOfAnInterfaceNobodyServesFails) {
    // What a crashed sensor leaves behind: both FIFOs, no reader.
    const std::string folder = root.Root() + "/usb/s0";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    ASSERT_EQ(mkfifo((folder + "/PIPE_0x00").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder + "/PIPE_0x01").c_str(), 0600), 0);
    UsbHost host;
    EXPECT_EQ(host.Open(0), kOpenOutPipeFailed);
}

TEST_F(UsbTransportTest, InPipeFailureReleasesTheOutPipe) {
    StartSensors();
    UsbHost host;
    // The device handler keeps its lock file open; let it exist beforehand.
    TarnDeviceHandler::GetInstance();
    // One whole open and close first: under the sanitizers the first type
    // check on an object of a class needs a free descriptor of its own.
    ASSERT_EQ(host.Open(0), kOpenOk);
    host.transport->Close(&host.conn);
    host.transport.reset();
    host.conn = TarnConnection{};
    // Leave exactly one descriptor free: the OUT pipe takes it, and then
    // nothing (not even the interface listing) can open the IN pipe.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> fillers;
    rlimit tight = old;
    tight.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) {
        fillers.push_back(fd);
    }
    ASSERT_FALSE(fillers.empty());
    close(fillers.back());
    fillers.pop_back();
    const int result = host.Open(0);
    // The slot is free again only if the failed open closed its OUT pipe.
    const int probe = open("/dev/null", O_RDONLY);
    if (probe >= 0) {
        close(probe);
    }
    for (int fd : fillers) {
        close(fd);
    }
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(result, kOpenInPipeFailed);
    EXPECT_GE(probe, 0);
}

TEST_F(UsbTransportTest, LockOfAKilledHolderIsTaken) {
    StartSensors({"--hold-lock", "600000"});
    emu.Kill();
    corvtest::Emulator second;
    ASSERT_TRUE(second.Start({"--usb", "s0", "--image", image})) << second.Error();
    UsbHost host;
    ASSERT_EQ(host.Open(0), kOpenOk);
    std::vector<uint8_t> reply;
    testing::internal::CaptureStdout();
    const int ok = host.Exchange(GetConfigRequest(), &reply);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(second.Exchanges().size(), 1u);
}

// Two processes read different large files from one sensor at once; each
// exchange spans many pipe transfers, so without the per-sensor lock their
// requests and replies would interleave and the copies would not match.
TEST_F(UsbTransportTest, TwoProcessesTakeTurns) {
    struct File {
        std::string sensorPath, local;
        size_t size;
        uint8_t seed;
    };
    std::vector<File> files = {{"A:/turns1.bin", image + "/turns1.bin", 200000, 11},
                               {"A:/turns2.bin", image + "/turns2.bin", 150001, 97}};
    for (const File& f : files) {
        std::ofstream out(f.local, std::ios::binary);
        for (size_t i = 0; i < f.size; ++i) {
            out.put(static_cast<char>((i * f.seed) >> 3));
        }
    }
    StartSensors();
    std::vector<corvtest::RunResult> results(files.size());
    std::vector<std::thread> clients;
    for (size_t k = 0; k < files.size(); ++k) {
        clients.emplace_back([&, k] {
            results[k] = corvtest::RunProgram(corvtest::BinPath("corv_test_usb_client"),
                                              {files[k].sensorPath, files[k].local, "40"});
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    for (const auto& r : results) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "ok 40\n");
    }
    EXPECT_EQ(emu.Exchanges().size(), 80u);
}

} // namespace
