// CorvCtl list against sensors that do not answer in time: each is listed
// with its reason once the transport's budgets have run out, never a hang,
// and the rows of the others are unaffected.
#include "CorvTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(CorvCtlSlow, BusyAndSilentSensorsAreListedWithTheirReason) {
    corvtest::DeviceRootScope root;
    const std::string image = root.CopyImage("sample");
    corvtest::Emulator emu;
    // a: another process holds its exchange lock longer than the 10 s wait;
    // b: never answers the configuration request (15 s exchange budget).
    ASSERT_TRUE(
        emu.Start({"--usb", "a", "--image", image, "--hold-lock", "14000", "--usb", "b", "--image",
                   image, "--drop", "73", "--usb", "c", "--image", image, "--serial-number", "33"}))
        << emu.Error();
    const auto start = std::chrono::steady_clock::now();
    const corvtest::RunResult r =
        corvtest::RunProgram(corvtest::BinPath("CorvCtl"), {"list"}, 90000);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string base = root.Root() + "/usb/";
    EXPECT_EQ(r.out, "Sensor 0: emulated USB interface " + base +
                         "a: not readable: Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT (139)\n"
                         "Sensor 1: emulated USB interface " +
                         base +
                         "b: not readable: Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT (139)\n"
                         "Sensor 2: emulated USB interface " +
                         base +
                         "c: 1fae:212c RT60, serial number 1234 (configuration record: 33), "
                         "firmware revision 8200\n");
    // The library's own notice goes to standard error, not between the rows.
    EXPECT_NE(r.err.find("Mutex timed-out"), std::string::npos) << r.err;
    // 10 s lock wait + 15 s exchange budget, with room for a loaded machine.
    EXPECT_LE(seconds, 40);
}
