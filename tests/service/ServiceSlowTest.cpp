// The service route's real time limits: a sensor pipe that never frees
// (50 waits of 1000 ms) and a read that waits 5000 ms for a connection.
#include <gtest/gtest.h>

#include <chrono>

#include "ServiceFixture.h"
#include "TestFiles.h"
#include "transport/service/NamedPipe.h"

using servicetest::HandlerOpen;
using servicetest::ServiceTest;

namespace {

using corvtest::Occurrences;

TEST_F(ServiceTest, BusySensorPipeThatNeverFreesIsTriedFiftyTimes) {
    StartEmulator(
        {"--service", "--service-sensor", "3", "--image", "IMG", "--service-busy", "sensor"});
    HandlerOpen s;
    ASSERT_EQ(s.Describe(), GEN_OK);
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    const int result = s.Open();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, kOpenNotConnected);
    EXPECT_EQ(Occurrences(out, "Could not connect to pipe in timeout period! Error: 110\n"), 50u)
        << out;
    EXPECT_EQ(Occurrences(out, "Error occurred while creating the pipe"), 0u);
    EXPECT_GE(seconds, 49);
}

// A save restarts the sensor and waits 4000 ms; the service keeps the
// sensor's pipe across the restart.
TEST_F(ServiceTest, ConsoleToolSavesThroughTheService) {
    StartEmulator({"--service", "--service-sensor", "3", "--image", "IMG"});
    const corvtest::RunResult save = corvtest::RunProgram(corvtest::BinPath("CorvCfgTool"),
                                                          {"-b", "38400", "-x", "0", "-t", "20"});
    EXPECT_EQ(save.exitCode, 0) << save.out << save.err;
    const corvtest::RunResult query =
        corvtest::RunProgram(corvtest::BinPath("CorvCfgTool"), {"-d"});
    EXPECT_EQ(query.exitCode, 0) << query.out << query.err;
    EXPECT_NE(query.out.find("RS232 Baudrate:  38400\n"), std::string::npos) << query.out;
    EXPECT_NE(query.out.find("Extractor:       Off\n"), std::string::npos) << query.out;
    EXPECT_NE(query.out.find("Default Timeout: 20\n"), std::string::npos) << query.out;
}

TEST_F(ServiceTest, ReadWithoutAConnectionWaitsFiveSeconds) {
    NamedPipe pipe;
    char buffer[4];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pipe.ReadPipe(buffer, sizeof buffer));
    // The wait counts whole milliseconds of the tick clock, so it may end up
    // to one millisecond short of 5000 measured by a finer clock.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count(),
              4999000);
}

} // namespace
