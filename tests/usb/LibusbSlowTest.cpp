// Sensors on the mocked USB bus that fail mid-exchange, waiting out the real
// transport budgets (ctest label slow): a reply that comes only after the
// host gave up, and a device that leaves the bus in the middle of a reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "CorvTestSupport.h"
#include "api/TarnAPI.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

int CountOp(const corvtest::Emulator& emu, int opcode) {
    int n = 0;
    for (const std::string& line : emu.Exchanges()) {
        n += corvtest::LogField(line, "op") == std::to_string(opcode) ? 1 : 0;
    }
    return n;
}

class LibusbSlow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(corvtest::LibusbRoute()) << "run through ctest";
        std::memset(&conn, 0, sizeof conn);
    }
    void TearDown() override { Tarn_Close(&conn); }
    corvtest::DeviceRootScope root;
    std::string image = root.CopyImage("sample");
    corvtest::Emulator emu;
    TarnConnection conn;
};

// The reply to a request the host gave up on arrives later; the next
// exchange must not take it for its answer (it is read past first), and every
// exchange after it gets its own reply.
TEST_F(LibusbSlow, LateReplyIsNotTakenForTheNextAnswer) {
    ASSERT_TRUE(emu.Start(
        {"--mock-usb", "1", "--image", image, "--serial-number", "4242", "--delay", "73:19000:1"}))
        << emu.Error();
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    TarnConfigRecord config;
    const auto start = Clock::now();
    EXPECT_EQ(Tarn_Get_Config(&conn, &config), GEN_ERROR_COMM_TIMEOUT);
    EXPECT_GE(MsSince(start), 15000);
    // The late reply is in the device by now.
    while (MsSince(start) < 19500) {
        usleep(100000);
    }
    EXPECT_EQ(Tarn_File_CD(&conn, "A:/config", 10), GEN_OK);
    ASSERT_EQ(Tarn_Get_Config(&conn, &config), GEN_OK);
    EXPECT_EQ(config.serialNumber, 4242u);
    EXPECT_EQ(CountOp(emu, 73), 2);
    EXPECT_EQ(CountOp(emu, 178), 1);
}

// A device that leaves the bus in the middle of a 1 MiB reply fails that
// read within the transport's budget, never hangs, and the next open finds
// it again once it is back at its port.
TEST_F(LibusbSlow, RemovedMidReadFailsAndIsFoundAgain) {
    std::vector<char> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 31 + 7);
    }
    std::ofstream(image + "/big.bin", std::ios::binary).write(data.data(), data.size());
    ASSERT_TRUE(emu.Start({"--mock-usb", "1", "--image", image, "--unplug-mid-reply", "176:1",
                           "--restart-ms", "1000"}))
        << emu.Error();
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    std::vector<unsigned char> buffer(2 << 20);
    TarnFileAttributes attrs;
    const auto start = Clock::now();
    EXPECT_EQ(Tarn_File_Read(&conn, "A:/big.bin", 11, buffer.data(), &attrs, 2 << 20),
              GEN_ERROR_COMM_TIMEOUT);
    EXPECT_LT(MsSince(start), 20000);
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
    ASSERT_TRUE(corvtest::WaitForUsbSensor(0, true, 5000));
    EXPECT_NE(emu.Log().find("event=back"), std::string::npos) << emu.Log();
    std::memset(&conn, 0, sizeof conn);
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    ASSERT_EQ(Tarn_File_Read(&conn, "A:/big.bin", 11, buffer.data(), &attrs, 2 << 20), GEN_OK);
    ASSERT_EQ(attrs.size, data.size());
    EXPECT_EQ(std::memcmp(buffer.data(), data.data(), data.size()), 0);
}

// A 128 KiB reply stops after 70000 bytes for longer than the read's budget:
// the command gives up holding part of the packet. The next command, a new
// process started at once, reads past the rest of that packet (by the place
// the first one left in the mark) and gets its own answer; so does the one
// after it.
TEST_F(LibusbSlow, AGiveUpInsideAPacketLeavesTheNextCommandItsOwnAnswer) {
    std::string big(131072 - 38, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 29 + (i >> 11));
    }
    std::ofstream(image + "/big.bin", std::ios::binary).write(big.data(), big.size());
    ASSERT_TRUE(emu.Start({"--mock-usb", "1", "--image", image, "--zero-length-packets",
                           "--stall-in", "176:70000:20000:1"}))
        << emu.Error();
    const auto get = [](const std::string& path) {
        return corvtest::RunProgram(corvtest::BinPath("CorvCtl"), {"--quiet", "get", path, "-"},
                                    60000);
    };
    EXPECT_EQ(get("A:/big.bin").exitCode, 1);
    corvtest::RunResult r = get("A:/logs/boot.log");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream bootFile(image + "/logs/boot.log", std::ios::binary);
    const std::string boot((std::istreambuf_iterator<char>(bootFile)),
                           std::istreambuf_iterator<char>());
    EXPECT_TRUE(r.out == boot) << r.out;
    r = get("A:/big.bin");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == big) << "got " << r.out.size() << " bytes";
    EXPECT_EQ(CountOp(emu, 176), 3);
}

} // namespace
