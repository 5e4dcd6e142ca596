// CorvCtl over a serial line against the emulator, both framings. The same
// command over USB to a twin sensor (same image) is the reference output.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

#include "CorvTestSupport.h"

using corvtest::BinPath;
using corvtest::RunProgram;

namespace {

// Runs CorvCtl as a separate process and judges it by exit code, output and the emulator's
// exchange log. Serial builds the connection options and Cat puts the command behind them, so the
// same command runs over the serial line with them and over USB without them. Twin starts one
// emulator with a USB and a serial sensor; a test has to check its started flag before running
// commands, and reads the log after they end. The parameterized tests compare both transports, on
// an undisturbed line and with line faults, and the last two tests cover a port number and a
// garbled reply.
std::vector<std::string> Serial(int com, bool framed) {
    std::vector<std::string> a = {"--com", std::to_string(com), "--baud", "115200"};
    if (framed) {
        a.push_back("--nx");
    }
    return a;
}

// Takes the first list by value, so the caller's stays unchanged. Serial(3, true) with {"info"}
// gives --com 3 --baud 115200 --nx info.
std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The emulator is declared after root, so it is destroyed first, while the folder scope that holds
// its image still exists.
struct Twin {
    explicit Twin(bool framed, const std::vector<std::string>& serialExtra = {}) {
        const std::string image = root.CopyImage("sample");
        std::vector<std::string> args = {"--usb", "s0", "--image", image, "--serial", "COM3"};
        if (framed) {
            args.push_back("--nx");
        }
        // The fault options come last, behind those of the serial sensor, and leave the USB
        // reference ahead of them as it was.
        args.insert(args.end(), {"--image", image});
        args.insert(args.end(), serialExtra.begin(), serialExtra.end());
        // Kept for the test to assert on, since a fatal gtest assertion cannot be used in a
        // constructor.
        started = emu.Start(args);
    }
    // The sensor logs an exchange after its last byte went out, which may be
    // after CorvCtl has ended: wait a little for at least `atLeast` lines.
    std::vector<std::string> SerialLines(size_t atLeast = 1) const {
        std::vector<std::string> lines;
        // At most 100 rounds of 20 ms, about two seconds. After that the lines found so far are
        // returned, perhaps none, so the caller has to check the count.
        for (int tries = 0; tries < 100; ++tries) {
            lines = SerialLinesNow();
            if (lines.size() >= atLeast) {
                break;
            }
            usleep(20 * 1000);
        }
        return lines;
    }
    std::vector<std::string> SerialLinesNow() const {
        std::vector<std::string> lines;
        for (const std::string& l : emu.Exchanges()) {
            // Only a match at position 0 counts, which leaves out the USB exchanges; the space
            // after COM3 keeps a name such as COM30 from matching.
            if (l.rfind("serial COM3 ", 0) == 0) {
                lines.push_back(l);
            }
        }
        return lines;
    }
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    bool started = false;
};

struct CommandCase {
    // Becomes part of the gtest test name, so it has to be unique in the suite and made of letters
    // and digits.
    const char* name;
    bool framed;
    std::vector<std::string> command;
};

class SerialCorvCtl : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SerialCorvCtl, PrintsWhatUsbPrints) {
    const CommandCase& c = GetParam();
    Twin twin(c.framed);
    ASSERT_TRUE(twin.started) << twin.emu.Error();
    auto usb = RunProgram(BinPath("CorvCtl"), c.command, 30000);
    auto serial = RunProgram(BinPath("CorvCtl"), Cat(Serial(3, c.framed), c.command), 30000);
    // Fatal, because without a good USB run there is no reference to compare the serial output
    // with.
    ASSERT_EQ(usb.exitCode, 0) << usb.err;
    EXPECT_EQ(serial.exitCode, 0) << serial.err;
    EXPECT_EQ(serial.out, usb.out);
    EXPECT_EQ(serial.err, "");
    std::vector<std::string> lines = twin.SerialLines();
    ASSERT_FALSE(lines.empty()) << "no exchange went over the serial line";
    for (const std::string& l : lines) {
        // Output alone would not show an exchange that went unanswered, so each serial line logged
        // so far must name a reply.
        EXPECT_NE(corvtest::LogField(l, "reply"), "none") << l;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SerialCorvCtl,
    ::testing::Values(CommandCase{"InfoXModem", false, {"info"}},
                      CommandCase{"InfoFramed", true, {"info"}},
                      CommandCase{"TreeXModem", false, {"ls", "-R"}},
                      CommandCase{"TreeFramed", true, {"ls", "-R"}},
                      CommandCase{"FileXModem", false, {"get", "A:/config/FWIni.xml", "-"}},
                      CommandCase{"FileFramed", true, {"get", "A:/config/FWIni.xml", "-"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Line noise the XModem framing repairs: a reply block that arrives
// corrupted is refused and sent again; a lost ACK makes the host repeat a
// request block, which the sensor acknowledges once and does not store.
struct NoiseCase {
    const char* name;
    std::vector<std::string> options;
    const char* mark; // in the exchange log's faults field
};

class SerialNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(SerialNoise, IsRepairedByTheFraming) {
    const NoiseCase& c = GetParam();
    Twin twin(false, c.options);
    ASSERT_TRUE(twin.started) << twin.emu.Error();
    auto usb = RunProgram(BinPath("CorvCtl"), {"get", "A:/config/calibration/CalImages.bin", "-"});
    auto serial =
        RunProgram(BinPath("CorvCtl"),
                   Cat(Serial(3, false), {"get", "A:/config/calibration/CalImages.bin", "-"}));
    ASSERT_EQ(usb.exitCode, 0) << usb.err;
    EXPECT_EQ(serial.exitCode, 0) << serial.err;
    // Compared as a plain bool so that a mismatch does not print the whole binary file.
    EXPECT_TRUE(serial.out == usb.out) << "file differs after line noise";
    std::vector<std::string> lines = twin.SerialLines();
    // Exactly one exchange: the repair has to happen inside it, and a command sent a second time
    // would add a line. The check is fatal because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    // Proves that the fault really occurred; without this the test would also pass on an
    // undisturbed line.
    EXPECT_NE(corvtest::LogField(lines[0], "faults").find(c.mark), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SerialNoise,
    ::testing::Values(NoiseCase{"CorruptedReplyBlock", {"--noise-block", "any"}, "noise-block"},
                      NoiseCase{"LostAck", {"--lose-ack", "any"}, "lose-ack"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both runs use the same emulator and differ only in --nx, so the success of the second shows that
// the first failed over the variant and not over a dead line.
TEST(SerialPortNumbers, Com17NeedsTheFramedVariant) {
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    ASSERT_TRUE(emu.Start({"--serial", "COM17", "--nx", "--image", root.CopyImage("sample")}))
        << emu.Error();
    auto xmodem = RunProgram(BinPath("CorvCtl"), Cat(Serial(17, false), {"info"}));
    EXPECT_EQ(xmodem.exitCode, 1);
    EXPECT_NE(xmodem.err.find("Tarn_Open"), std::string::npos) << xmodem.err;
    auto framed = RunProgram(BinPath("CorvCtl"), Cat(Serial(17, true), {"info"}));
    EXPECT_EQ(framed.exitCode, 0) << framed.err;
    EXPECT_NE(framed.out.find("Serial Number:"), std::string::npos) << framed.out;
}

TEST(SerialFaults, GarbledReplyFailsTheCommand) {
    Twin twin(true, {"--garble", "73"});
    ASSERT_TRUE(twin.started) << twin.emu.Error();
    auto serial = RunProgram(BinPath("CorvCtl"), Cat(Serial(3, true), {"info"}));
    // No usable reply is a sensor that did not answer in time.
    EXPECT_EQ(serial.exitCode, 4);
    EXPECT_NE(serial.err.find("Tarn_Get_Config: GEN_ERROR_COMM_TIMEOUT, 139"), std::string::npos)
        << serial.err;
    EXPECT_NE(serial.err.find("--nx"), std::string::npos) << "the framing hint: " << serial.err;
}

} // namespace
