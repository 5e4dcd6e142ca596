// CorvCtl list against sensors that do not answer in time: each is listed
// with its reason once the transport's budgets have run out, never a hang,
// and the rows of the others are unaffected.
#include "CorvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// --all and list with silent sensors among answering ones, and a silent
// sensor chosen alone: run side by side, so the whole case costs about one
// transport budget. Each sensor's result stands on its own; the silent ones
// fail with exit 4 and the time-out status, the refusing one with its own.
TEST(CorvCtlSlow, SilentSensorsAmongOthers) {
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    std::vector<std::string> args;
    const char* names[] = {"a", "b", "c", "d"};
    for (const char* name : names) {
        args.insert(args.end(), {"--usb", name, "--image", root.CopyImage("rt20"), "--vendor",
                                 "8110", "--product", "8292"});
        if (std::string(name) == "b" || std::string(name) == "d") {
            args.insert(args.end(), {"--silent-after", "0"});
        }
        if (std::string(name) == "c") {
            args.insert(args.end(), {"--error", "177:143"});
        }
    }
    ASSERT_TRUE(emu.Start(args)) << emu.Error();
    const std::string base = root.Root() + "/usb/";
    corvtest::RunResult all, list, one;
    std::thread allRun([&] {
        all = corvtest::RunProgram(corvtest::BinPath("CorvCtl"),
                                   {"--all", "--json", "config", "set", "timeout=5"}, 90000);
    });
    std::thread listRun(
        [&] { list = corvtest::RunProgram(corvtest::BinPath("CorvCtl"), {"list"}, 90000); });
    std::thread oneRun([&] {
        one = corvtest::RunProgram(corvtest::BinPath("CorvCtl"),
                                   {"--json", "--path", base + "b", "info"}, 90000);
    });
    allRun.join();
    listRun.join();
    oneRun.join();

    EXPECT_EQ(all.exitCode, 1) << all.err;
    const nlohmann::json doc = nlohmann::json::parse(all.out, nullptr, false);
    ASSERT_TRUE(doc.is_array() && doc.size() == 4) << all.out;
    EXPECT_EQ(doc[0]["exit"], 0);
    EXPECT_EQ(doc[0]["result"]["config"]["default_timeout"], 5);
    for (int silent : {1, 3}) {
        SCOPED_TRACE(silent);
        EXPECT_EQ(doc[silent]["exit"], 4);
        EXPECT_EQ(doc[silent]["error"]["status"], 139);
        EXPECT_EQ(doc[silent]["serial_number"], nullptr);
    }
    EXPECT_EQ(doc[2]["exit"], 1);
    EXPECT_EQ(doc[2]["error"]["status"], 143) << doc[2];

    EXPECT_EQ(list.exitCode, 0) << list.err;
    for (const char* silent : {"b", "d"}) {
        EXPECT_NE(list.out.find(base + silent +
                                ": not readable: Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT "
                                "(139)\n"),
                  std::string::npos)
            << list.out;
    }
    EXPECT_NE(list.out.find(base + "a: 1fae:2064 RT20, serial number 20417"), std::string::npos)
        << list.out;

    EXPECT_EQ(one.exitCode, 4) << one.err;
    const nlohmann::json error = nlohmann::json::parse(one.out, nullptr, false);
    EXPECT_EQ(error["error"]["status"], 139) << one.out;
    EXPECT_EQ(error["error"]["exit"], 4);
    // (Beside the library's notice of the lock the other runs held meanwhile.)
    const std::string line =
        "CorvCtl: the sensor did not answer in time; check that it is attached and powered "
        "(Tarn_Get_Config: GEN_ERROR_COMM_TIMEOUT, 139)\n";
    ASSERT_GE(one.err.size(), line.size()) << one.err;
    EXPECT_EQ(one.err.substr(one.err.size() - line.size()), line) << one.err;
}

// wait gives up at its time limit even while a look hangs on a silent
// sensor.
TEST(CorvCtlSlow, WaitEndsAtItsTimeWhileASensorIsSilent) {
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    ASSERT_TRUE(emu.Start({"--usb", "a", "--image", root.CopyImage("rt20"), "--silent-after", "0"}))
        << emu.Error();
    const auto start = std::chrono::steady_clock::now();
    const corvtest::RunResult r =
        corvtest::RunProgram(corvtest::BinPath("CorvCtl"), {"wait", "--timeout", "2"}, 60000);
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.err, "CorvCtl: no sensor answered within 2 s\n");
    EXPECT_LT(seconds, 12) << "waited for the transport budget";
}
