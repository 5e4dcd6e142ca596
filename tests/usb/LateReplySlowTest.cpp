// A reply that comes after the host gave up on it, on each route (the USB
// interfaces, FIFOs or the mocked bus by CORV_TEST_ROUTE, and the device
// service): the next exchange, on the same connection, on another connection
// of the same process, or in a new process started at once or once the late
// reply is there, gets its own answer and never the late one. Each give-up
// waits out the real budget (label slow), so one emulator run holds them all.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CorvTestSupport.h"
#include "TestFiles.h"
#include "api/TarnAPI.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the sensor takes to answer a delayed File_Read, beyond every budget.
constexpr int kLateMs = 20000;

struct RouteCase {
    const char* name;
    bool service;
};

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.name;
}

class LateReply : public ::testing::TestWithParam<RouteCase> {
protected:
    corvtest::RunResult Run(const std::string& program, const std::vector<std::string>& args) {
        return corvtest::RunProgram(corvtest::BinPath(program), args, 90000);
    }
    corvtest::RunResult Get(const std::string& path) {
        return Run("CorvCtl", {"--quiet", "get", path, "-"});
    }
    std::string OnSensor(const std::string& path) const {
        return corvtest::ReadAll(image + "/" + path.substr(3));
    }
    // Reads the file on an open connection; its bytes, or a note of the
    // status.
    static std::string Read(TarnConnection* conn, const std::string& path) {
        std::vector<unsigned char> data(1 << 20);
        TarnFileAttributes attrs{};
        const int status = Tarn_File_Read(conn, path.c_str(), static_cast<int>(path.size() + 1),
                                          data.data(), &attrs, static_cast<uint32_t>(data.size()));
        if (status != GEN_OK) {
            return "status " + std::to_string(status);
        }
        return std::string(data.begin(), data.begin() + attrs.size);
    }

    corvtest::DeviceRootScope root;
    // The service route's client looks its host up here: the local one.
    corvtest::EnvScope machine{"CORV_MACHINE_ENVIRONMENT_FILE",
                               root.ScratchPath("environment").c_str()};
    corvtest::EnvScope user{"XDClientName", nullptr};
    std::string image = root.CopyImage("sample");
    corvtest::Emulator emu;
};

TEST_P(LateReply, EveryLaterExchangeGetsItsOwnAnswer) {
    std::vector<std::string> args;
    if (GetParam().service) {
        args = {"--service", "--service-sensor", "3"};
    } else {
        args = corvtest::UsbSensorArgs(0);
    }
    // File_Read exchanges 1, 4, 7 and 9 are answered late; counted below.
    const std::string late = "176:" + std::to_string(kLateMs) + ":1";
    args.insert(args.end(), {"--image", image, "--delay", late, "--delay", late + ":3", "--delay",
                             late + ":6", "--delay", late + ":8"});
    ASSERT_TRUE(emu.Start(args)) << emu.Error();
    const std::string version = "A:/version.txt";
    const std::string settings = "A:/config/FWIni.xml";
    const std::string boot = "A:/logs/boot.log";
    ASSERT_NE(OnSensor(version), OnSensor(boot));

    {
        SCOPED_TRACE("this connection and another one of this process, at once");
        TarnConnection first{};
        TarnConnection second{};
        ASSERT_EQ(Tarn_Open(&first), GEN_OK);
        EXPECT_EQ(Read(&first, version), "status " + std::to_string(GEN_ERROR_COMM_TIMEOUT));
        ASSERT_EQ(Tarn_Open(&second), GEN_OK);
        EXPECT_TRUE(Read(&second, settings) == OnSensor(settings));
        EXPECT_TRUE(Read(&first, boot) == OnSensor(boot));
        Tarn_Close(&second);
        Tarn_Close(&first);
    }
    corvtest::RunResult atOnce;
    {
        SCOPED_TRACE("a whole query in a new process, at once after a late settings read");
        const corvtest::RunResult failed = Run("CorvCfgTool", {"-d"});
        EXPECT_EQ(failed.exitCode, 1) << failed.out;
        atOnce = Run("CorvCfgTool", {"-d"});
        EXPECT_EQ(atOnce.exitCode, 0) << atOnce.out;
    }
    {
        SCOPED_TRACE("a new process, at once");
        EXPECT_EQ(Get(boot).exitCode, 1);
        const corvtest::RunResult r = Get(settings);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == OnSensor(settings)) << r.out;
    }
    {
        SCOPED_TRACE("a new process, once the late reply is there");
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(Get(version).exitCode, 1);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kLateMs + 1000));
        const corvtest::RunResult r = Get(boot);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == OnSensor(boot)) << r.out;
    }
    // The query made at once is the one a sensor in step gives.
    const corvtest::RunResult clean = Run("CorvCfgTool", {"-d"});
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    EXPECT_EQ(atOnce.out, clean.out);

    // The late replies were the File_Reads meant (named by their request
    // lengths: the service logs an exchange once it is answered).
    std::multiset<std::string> delayed;
    for (const std::string& line : emu.Exchanges()) {
        if (corvtest::LogField(line, "op") == "176" &&
            corvtest::LogField(line, "faults").find("delay") != std::string::npos) {
            delayed.insert(corvtest::LogField(line, "len"));
        }
    }
    const auto request = [](const std::string& path) {
        return std::to_string(18 + path.size() + 1);
    };
    EXPECT_EQ(delayed, (std::multiset<std::string>{request(version), request(settings),
                                                   request(boot), request(version)}))
        << emu.Log();
}

INSTANTIATE_TEST_SUITE_P(Routes, LateReply,
                         ::testing::Values(RouteCase{"usb", false}, RouteCase{"service", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
