// How the libusb route takes a sensor's transfers: zero-length packets that
// end replies of a whole number of packets, and a transfer that times out
// after part of its data. Each case reads files with CorvCtl, a process of
// its own per command, and compares the bytes. The program runs under the
// umockdev preload (ctest sets CORV_TEST_ROUTE=libusb).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CorvTestSupport.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Packet header and trailer, and the attributes record ahead of the data of
// a file read reply.
constexpr size_t kReadReplyOverhead = 38;

std::string Pattern(size_t size, int seed) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>(i * 31 + static_cast<size_t>(seed) * 7 + (i >> 9));
    }
    return data;
}

corvtest::RunResult Ctl(const std::vector<std::string>& args) {
    return corvtest::RunProgram(corvtest::BinPath("CorvCtl"), args, 60000);
}

int CountLogged(const corvtest::Emulator& emu, const std::string& key, const std::string& value) {
    int n = 0;
    for (const std::string& line : emu.Exchanges()) {
        n += corvtest::LogField(line, key) == value ? 1 : 0;
    }
    return n;
}

class LibusbTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(corvtest::LibusbRoute()) << "run through ctest";
        // Files whose read replies are 1024 bytes (two 512-byte packets)
        // and 128 KiB.
        files = {{"logs/one-k.bin", Pattern(1024 - kReadReplyOverhead, 1)},
                 {"logs/big.bin", Pattern(131072 - kReadReplyOverhead, 2)}};
        for (const auto& f : files) {
            corvtest::WriteAll(image + "/" + f.first, f.second);
        }
    }
    // Gets the sensor file and expects exactly the image's bytes.
    void ExpectGet(const std::string& relative) {
        SCOPED_TRACE(relative);
        const corvtest::RunResult r = Ctl({"--quiet", "get", "A:/" + relative, "-"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == corvtest::ReadAll(image + "/" + relative))
            << "got " << r.out.size() << " bytes";
    }
    corvtest::DeviceRootScope root;
    std::string image = root.CopyImage("sample");
    corvtest::Emulator emu;
    std::vector<std::pair<std::string, std::string>> files;
};

// After a reply of a whole number of packets the device sends a zero-length
// packet; the next command (a new process) must take it for nothing, not for
// its control block, and every reply after it stays the one asked for.
TEST_F(LibusbTransfers, ZeroLengthPacketsShiftNothing) {
    ASSERT_TRUE(emu.Start({"--mock-usb", "1", "--image", image, "--zero-length-packets"}))
        << emu.Error();
    for (const auto& f : files) {
        ExpectGet(f.first);
        ExpectGet(f.first);
        ExpectGet("logs/boot.log");
        ExpectGet("config/FWIni.xml");
    }
    EXPECT_EQ(CountLogged(emu, "zlp", "1"), 4) << emu.Log();
}

// A whole backup with zero-length packets after its large replies: the
// archive holds every file as the sensor has it, which restore's plan (read
// from the sensor again, with its own zero-length packets) confirms.
TEST_F(LibusbTransfers, ABackupWithZeroLengthPacketsHoldsEveryFile) {
    ASSERT_TRUE(emu.Start({"--mock-usb", "1", "--image", image, "--zero-length-packets"}))
        << emu.Error();
    const std::string folder = root.ScratchPath("archives");
    fs::create_directories(folder);
    corvtest::RunResult r = Ctl({"--quiet", "backup", folder});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    const std::string archive = r.out.substr(0, r.out.size() - 1);
    EXPECT_GE(CountLogged(emu, "zlp", "1"), 2) << emu.Log();
    r = Ctl({"--quiet", "restore", archive});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("same            A:/logs/big.bin\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("same            A:/logs/one-k.bin\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Plan: 0 to write (0 differ, 0 missing), 8 same"), std::string::npos)
        << r.out;
}

// The 128 KiB reply stops for longer than one transfer waits after part of
// its second 64 KiB piece: that transfer times out holding those bytes, and
// the read goes on behind them, so the file comes whole and the command
// after it gets its own reply.
TEST_F(LibusbTransfers, ATransferThatTimesOutWithPartOfItsDataLosesNothing) {
    ASSERT_TRUE(emu.Start({"--mock-usb", "1", "--image", image, "--zero-length-packets",
                           "--stall-in", "176:70000:7000:1"}))
        << emu.Error();
    ExpectGet("logs/big.bin");
    EXPECT_EQ(CountLogged(emu, "stall", "70000:7000"), 1) << emu.Log();
    ExpectGet("logs/boot.log");
}

} // namespace
