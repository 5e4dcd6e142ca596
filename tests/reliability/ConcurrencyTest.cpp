// Concurrency through real processes against one emulated USB sensor: many
// queries at once (the per-sensor exchange lock takes them in turn), two
// saves racing, and a backup while queries run. All tools run from one
// installation, so they also share its work folder. Each test prints its
// figures as "[figure] name value" lines for the reliability report.
#include "CorvTestSupport.h"
#include "IniFileParser.h"
#include "PolicyDocument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRt20Query = "Loading sensor configuration...\n"
                               "Sensor 20417 connected\n"
                               "Device Type:     RT20\n"
                               "Firmware Rev:    8300\n"
                               "Board Rev:       RT20-1100\n"
                               "Policy:          P5\n"
                               "RS232 Baudrate:  9600\n"
                               "Extractor:       Off\n"
                               "Default Timeout: 0\n\n";

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void Figure(const char* name, long long value) {
    std::printf("[figure] %s %lld\n", name, value);
}

class Concurrency : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = root_.CopyImage("rt20");
        std::vector<std::string> args = corvtest::UsbSensorArgs(0);
        args.insert(args.end(), {"--image", image_, "--vendor", "8110", "--product", "8292",
                                 "--serial-number", "20417", "--firmware", "8300"});
        ASSERT_TRUE(emu_.Start(args)) << emu_.Error();
        const std::string bin = root_.ScratchPath("inst/bin");
        fs::create_directories(bin);
        fs::create_directories(root_.ScratchPath("inst/tmp"));
        for (const char* tool : {"CorvCfgTool", "CorvCtl"}) {
            fs::copy_file(corvtest::BinPath(tool), bin + "/" + tool);
        }
        cfg_ = bin + "/CorvCfgTool";
        ctl_ = bin + "/CorvCtl";
    }

    // Runs `count` copies of the program at once; results in start order.
    std::vector<corvtest::RunResult> RunAtOnce(const std::string& program,
                                               const std::vector<std::vector<std::string>>& args) {
        std::vector<corvtest::RunResult> results(args.size());
        std::vector<std::thread> threads;
        std::atomic<bool> go(false);
        for (size_t i = 0; i < args.size(); ++i) {
            threads.emplace_back([&, i] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                results[i] = corvtest::RunProgram(program, args[i], 120000);
            });
        }
        go.store(true);
        for (std::thread& t : threads) {
            t.join();
        }
        return results;
    }

    corvtest::DeviceRootScope root_;
    corvtest::Emulator emu_;
    std::string image_, cfg_, ctl_;
};

TEST_F(Concurrency, SixteenQueriesAtOnceAllSucceed) {
    const std::vector<std::vector<std::string>> args(16, {"-d"});
    const auto start = Clock::now();
    const std::vector<corvtest::RunResult> results = RunAtOnce(cfg_, args);
    const long long wall = MsSince(start);
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE("query " + std::to_string(i));
        EXPECT_EQ(results[i].exitCode, 0);
        EXPECT_EQ(results[i].out, kRt20Query);
        EXPECT_EQ(results[i].err, "");
    }
    // Every exchange of every query reached the sensor whole.
    const std::vector<std::string> exchanges = emu_.Exchanges();
    EXPECT_EQ(exchanges.size(), 16u * 8u);
    for (const std::string& line : exchanges) {
        EXPECT_EQ(corvtest::LogField(line, "faults"), "-") << line;
    }
    EXPECT_TRUE(fs::is_empty(root_.ScratchPath("inst/tmp")));
    Figure("concurrent_queries", 16);
    Figure("concurrent_queries_wall_ms", wall);
    Figure("concurrent_queries_exchanges", static_cast<long long>(exchanges.size()));
}

TEST_F(Concurrency, TwoRacingSavesLeaveWholeFiles) {
    struct Values {
        std::vector<std::string> args;
        int baudCode, extractor, timeout;
    };
    const Values a{{"-b", "19200", "-x", "1", "-t", "20"}, 8, 3, 20};
    const Values b{{"-b", "57600", "-x", "0", "-t", "30"}, 24, 0, 30};
    int succeeded = 0;
    const int rounds = 2;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<corvtest::RunResult> results = RunAtOnce(cfg_, {a.args, b.args});
        for (const corvtest::RunResult& r : results) {
            // Either save may lose the race (the other's restart, or the
            // shared work folder), but only with one of the tool's messages.
            ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.out;
            if (r.exitCode == 0) {
                ++succeeded;
                EXPECT_NE(r.out.find("Configuration Saved!\n"), std::string::npos) << r.out;
            } else {
                EXPECT_NE(r.out.find("\nError "), std::string::npos) << r.out;
            }
            EXPECT_EQ(r.err, "");
        }
        // Whatever the interleaving: one settings document and one policy
        // file, each whole, each holding the values of one of the saves.
        const std::string settingsPath = image_ + "/config/FWIni.xml";
        std::string text;
        {
            FILE* f = std::fopen(settingsPath.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
                text.append(buf, n);
            }
            std::fclose(f);
        }
        IniFileParser settings(text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(settings.m_Device_Serial_Number, 20417);
        EXPECT_TRUE(settings.m_Baud_Rate == 4 || settings.m_Baud_Rate == a.baudCode ||
                    settings.m_Baud_Rate == b.baudCode)
            << settings.m_Baud_Rate;
        EXPECT_NE(text.find("</GeneralSettings>"), std::string::npos);

        std::vector<std::string> policies;
        for (const auto& e : fs::directory_iterator(image_ + "/config/policy")) {
            if (e.path().extension() == ".xml") {
                policies.push_back(e.path().filename().string());
            }
        }
        ASSERT_EQ(policies, std::vector<std::string>{"P5.xml"});
        PolicyDocument policy;
        ASSERT_TRUE(policy.Load(image_ + "/config/policy/P5.xml"));
        const int timeout = policy.GetInt("FWConfig", "Opt_DefaultTimeout");
        const int extractor = policy.GetInt("Policy", "TemplateReturned");
        EXPECT_TRUE((timeout == a.timeout && extractor == a.extractor) ||
                    (timeout == b.timeout && extractor == b.extractor) ||
                    (timeout == 0 && extractor == 0))
            << timeout << " " << extractor;
        // Let the sensor finish the last restart before the next round.
        ASSERT_TRUE(corvtest::WaitForUsbSensor(0, true, 10000));
    }
    EXPECT_GE(succeeded, 1);
    Figure("racing_save_rounds", rounds);
    Figure("racing_saves_succeeded", succeeded);
    Figure("racing_saves_total", 2 * rounds);
}

TEST_F(Concurrency, BackupDuringQueriesSucceeds) {
    const std::string folder = root_.ScratchPath("backup");
    fs::create_directories(folder);
    std::atomic<bool> stop(false);
    std::atomic<int> queries(0), failed(0);
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i) {
        askers.emplace_back([&] {
            while (!stop.load()) {
                const corvtest::RunResult r = corvtest::RunProgram(cfg_, {"-d"}, 60000);
                ++queries;
                if (r.exitCode != 0 || r.out != kRt20Query) {
                    ++failed;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    const corvtest::RunResult backup = corvtest::RunProgram(ctl_, {"backup", folder}, 60000);
    const long long wall = MsSince(start);
    stop.store(true);
    for (std::thread& t : askers) {
        t.join();
    }
    EXPECT_EQ(backup.exitCode, 0) << backup.out << backup.err;
    EXPECT_EQ(backup.err, "");
    std::vector<std::string> archives;
    for (const auto& e : fs::directory_iterator(folder)) {
        archives.push_back(e.path().filename().string());
    }
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(fs::path(archives[0]).extension(), ".cvd");
    EXPECT_GT(fs::file_size(folder + "/" + archives[0]), 22u);
    EXPECT_GE(queries.load(), 4);
    EXPECT_EQ(failed.load(), 0);
    Figure("backup_during_queries_ms", wall);
    Figure("queries_during_backup", queries.load());
    Figure("queries_during_backup_failed", failed.load());
}

} // namespace
