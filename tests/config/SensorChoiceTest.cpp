// Choosing which of several sensors the configuration core works on (by
// index, by interface path, opened afresh each time), and the survey of all
// sensors side by side, against the emulator with several sensors.
#include "AtOnce.h"
#include "BackupFileSystem.h"
#include "ConfigContext.h"
#include "CorvTestSupport.h"
#include "SensorConnection.h"
#include "SensorSurvey.h"
#include "TestFiles.h"
#include "TextUtil.h"
#include "api/TarnRoute.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using corvtest::ReadAll;
using corvtest::Replace;
using corvtest::WriteAll;

// One emulated sensor: its interface name, the serial number of its
// configuration record and that of its settings document.
struct Bench {
    const char* name;
    int recordSerial;
    int settingsSerial;
};

class SensorChoiceCase : public ::testing::Test {
protected:
    // Starts one emulator with every sensor of bench (each on its own copy
    // of the rt20 image, whose settings serial is changed to the bench's),
    // extra options following the sensor of the same position.
    void Start(corvtest::Emulator& emu, const std::vector<Bench>& bench,
               const std::vector<std::vector<std::string>>& extra = {}) {
        std::vector<std::string> args;
        for (size_t i = 0; i < bench.size(); ++i) {
            const std::string image = root_.CopyImage("rt20");
            images_.push_back(image);
            const std::string settings = image + "/config/FWIni.xml";
            WriteAll(settings, Replace(ReadAll(settings), "<Device_Serial_Number>20417<",
                                       "<Device_Serial_Number>" +
                                           std::to_string(bench[i].settingsSerial) + "<"));
            args.insert(args.end(),
                        {"--usb", bench[i].name, "--image", image, "--vendor", "8110", "--product",
                         "8292", "--serial-number", std::to_string(bench[i].recordSerial)});
            if (i < extra.size()) {
                args.insert(args.end(), extra[i].begin(), extra[i].end());
            }
        }
        ASSERT_TRUE(emu.Start(args)) << emu.Error();
        work_ = root_.ScratchPath("work");
        mkdir(work_.c_str(), 0700);
    }
    std::string PathOf(const char* name) const { return root_.Root() + "/usb/" + name; }
    ConfigContext Context(const SensorChoice& choice) const {
        ConfigContext c;
        c.m_Work_Folder = Widen(work_);
        c.m_Sensor = choice;
        return c;
    }
    static SensorChoice ByIndex(int32_t index) {
        SensorChoice c;
        c.index = index;
        return c;
    }
    SensorChoice ByPath(const char* name) const {
        SensorChoice c;
        c.path = PathOf(name);
        return c;
    }

    corvtest::DeviceRootScope root_;
    corvtest::Emulator emu_;
    std::vector<std::string> images_;
    std::string work_;
};

const std::vector<Bench> kTwo = {{"s0", 11, 1001}, {"s1", 22, 2002}};

// The query of each choice reaches its own sensor, or fails at the open.
TEST_F(SensorChoiceCase, QueryReachesTheChosenSensor) {
    Start(emu_, kTwo);
    struct Row {
        const char* what;
        SensorChoice choice;
        int result;
        int recordSerial;
        int settingsSerial;
    };
    const Row rows[] = {
        {"default", SensorChoice(), 0, 11, 1001},
        {"index 1", ByIndex(1), 0, 22, 2002},
        {"path s1", ByPath("s1"), 0, 22, 2002},
        {"path s0 beats index 1",
         [this] {
             SensorChoice c = ByPath("s0");
             c.index = 1;
             return c;
         }(),
         0, 11, 1001},
        {"index past the sensors", ByIndex(2), GEN_ERROR_DEVICE_NOT_FOUND, 0, 0},
        {"path of no sensor", ByPath("s9"), GEN_ERROR_DEVICE_NOT_FOUND, 0, 0},
        {"path cut short",
         [this] {
             SensorChoice c;
             c.path = PathOf("s1").substr(0, PathOf("s1").size() - 1);
             return c;
         }(),
         GEN_ERROR_DEVICE_NOT_FOUND, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConfigContext c = Context(row.choice);
        const int identified = c.Identify();
        EXPECT_EQ(identified, row.result);
        if (row.result != 0) {
            EXPECT_NE(Narrow(c.m_Message).find("Tarn_Open"), std::string::npos)
                << Narrow(c.m_Message);
            continue;
        }
        EXPECT_EQ(c.m_Config.m_Serial_Number, row.recordSerial);
        ASSERT_EQ(c.ReadSettings(), 0) << Narrow(c.m_Message);
        EXPECT_EQ(c.m_Config.m_Serial_Number, row.settingsSerial);
        ASSERT_EQ(c.ReadPolicy(), 0) << Narrow(c.m_Message);
        EXPECT_STREQ(c.m_Config.m_Policy, "P5");
    }
}

// A path is looked up at each open: when a sensor that sorts first comes
// along, the index of the others moves and the path still finds its sensor.
TEST_F(SensorChoiceCase, PathFollowsTheSensorWhenIndexesMove) {
    Start(emu_, {{"b", 11, 1001}, {"c", 22, 2002}});
    ConfigContext before = Context(ByPath("c"));
    ASSERT_EQ(before.Identify(), 0) << Narrow(before.m_Message);
    EXPECT_EQ(before.m_Config.m_Serial_Number, 22);

    corvtest::Emulator early;
    const std::string image = root_.CopyImage("rt20");
    ASSERT_TRUE(early.Start({"--usb", "a", "--image", image, "--vendor", "8110", "--product",
                             "8292", "--serial-number", "33"}))
        << early.Error();
    ConfigContext byIndex = Context(ByIndex(1));
    ASSERT_EQ(byIndex.Identify(), 0) << Narrow(byIndex.m_Message);
    EXPECT_EQ(byIndex.m_Config.m_Serial_Number, 11) << "b moved to index 1";
    ConfigContext after = Context(ByPath("c"));
    ASSERT_EQ(after.Identify(), 0) << Narrow(after.m_Message);
    EXPECT_EQ(after.m_Config.m_Serial_Number, 22);
}

// A save on a chosen sensor writes that sensor's files and restarts it; the
// other sensor's files stay byte for byte as they were.
TEST_F(SensorChoiceCase, SaveWritesOnlyTheChosenSensor) {
    Start(emu_, kTwo);
    const std::string otherSettings = ReadAll(images_[0] + "/config/FWIni.xml");
    const std::string otherPolicy = ReadAll(images_[0] + "/config/policy/P5.xml");
    ConfigContext c = Context(ByPath("s1"));
    SensorConfig config;
    std::memset(&config, 0, sizeof config);
    config.m_Baud_Code = 48;
    config.m_Extractor = 1;
    config.m_Default_Timeout = 77;
    ASSERT_EQ(c.Save(config), 0) << Narrow(c.m_Message);

    EXPECT_NE(ReadAll(images_[1] + "/config/FWIni.xml").find("<Baud_Rate>48</Baud_Rate>"),
              std::string::npos);
    EXPECT_NE(ReadAll(images_[1] + "/config/policy/P5.xml").find("77"), std::string::npos);
    EXPECT_EQ(ReadAll(images_[0] + "/config/FWIni.xml"), otherSettings);
    EXPECT_EQ(ReadAll(images_[0] + "/config/policy/P5.xml"), otherPolicy);

    ConfigContext back = Context(ByIndex(1));
    ASSERT_EQ(back.Identify(), 0);
    ASSERT_EQ(back.ReadSettings(), 0);
    ASSERT_EQ(back.ReadPolicy(), 0) << Narrow(back.m_Message);
    EXPECT_EQ(back.m_Config.m_Baud_Code, 48);
    EXPECT_EQ(back.m_Config.m_Extractor, 1);
    EXPECT_EQ(back.m_Config.m_Default_Timeout, 77);
    int resets[2] = {0, 0};
    for (const std::string& line : emu_.Exchanges()) {
        if (corvtest::LogField(line, "op") == "194") {
            ++resets[line.rfind("usb s1 ", 0) == 0 ? 1 : 0];
        }
    }
    EXPECT_EQ(resets[0], 0);
    EXPECT_EQ(resets[1], 1);
}

// The diagnostics archive reads the chosen sensor: its name carries that
// sensor's settings serial number.
TEST_F(SensorChoiceCase, BackupReadsTheChosenSensor) {
    Start(emu_, kTwo);
    const std::string folder = root_.ScratchPath("archives");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ConfigContext c = Context(ByIndex(1));
    std::string archive;
    ASSERT_TRUE(BackupFileSystem(folder.c_str(), c, &archive)) << Narrow(c.m_Message);
    EXPECT_NE(archive.find("/V2002_FW"), std::string::npos) << archive;
}

// The survey: one row per sensor in index order, with its path, its record,
// its settings serial, or why it could not be read; the serial a sensor goes
// by is its settings document's, else its record's.
TEST_F(SensorChoiceCase, SurveyRowsInIndexOrder) {
    Start(emu_, {{"a", 11, 1001}, {"b", 22, 2002}, {"c", 33, 3003}, {"d", 44, 4004}},
          {{}, {"--error", "73:135"}, {"--error", "176:144"}, {}});
    SurveyFailure failure;
    const std::vector<SurveyRow> rows = SurveySensors(&failure);
    EXPECT_EQ(failure.text, "");
    ASSERT_EQ(rows.size(), 4u);
    struct Expect {
        bool readable;
        bool settingsRead;
        int64_t serial;
        const char* reason;
    };
    const Expect expect[] = {
        {true, true, 1001, ""},
        {false, false, -1, "Tarn_Get_Config returned GEN_NOT_SUPPORTED (135)"},
        {true, false, 33, ""},
        {true, true, 4004, ""},
    };
    const char* names[] = {"a", "b", "c", "d"};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(rows[i].index, static_cast<int32_t>(i));
        EXPECT_EQ(rows[i].route, TARN_ROUTE_USB_EMULATED);
        EXPECT_EQ(rows[i].path, PathOf(names[i]));
        EXPECT_EQ(rows[i].readable, expect[i].readable);
        EXPECT_EQ(rows[i].settingsRead, expect[i].settingsRead);
        EXPECT_EQ(rows[i].Serial(), expect[i].serial);
        EXPECT_EQ(rows[i].reason, expect[i].reason);
        EXPECT_EQ(rows[i].Choice().path, PathOf(names[i]));
    }
    EXPECT_EQ(rows[2].settingsReason, "Tarn_File_Read returned GEN_FS_ERR_READ (144)");
    EXPECT_EQ(SurveySensors().size(), 4u);
}

TEST_F(SensorChoiceCase, SurveyOfNoSensorsIsEmpty) {
    SurveyFailure failure;
    EXPECT_TRUE(SurveySensors(&failure).empty());
    EXPECT_EQ(failure.text, "");
}

// Threads that open, use and close their own sensors at the same time share
// the device handler and the registry: every exchange succeeds, and no open
// takes the handler from under another (the sanitizer build sees to that).
TEST_F(SensorChoiceCase, SensorsOpenedSideBySide) {
    const std::vector<Bench> bench = {{"a", 1, 1}, {"b", 2, 2}, {"c", 3, 3},
                                      {"d", 4, 4}, {"e", 5, 5}, {"f", 6, 6}};
    Start(emu_, bench);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < bench.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 10; ++round) {
                SensorConnection sensor(round % 2 ? ByPath(bench[i].name)
                                                  : ByIndex(static_cast<int32_t>(i)));
                TarnConfigRecord record{};
                if (!sensor.Open().Ok() || !sensor.GetConfig(&record).Ok() ||
                    record.serialNumber != bench[i].recordSerial) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

// Side-by-side runs: every item once, never more at the same time than the
// limit, and as many as the limit when there are enough items.
TEST(RunAtOnce, EveryItemOnceWithinTheLimit) {
    struct Case {
        std::size_t count, limit, expectedPeak;
    };
    for (const Case& c :
         {Case{40, 16, 16}, Case{5, 16, 5}, Case{7, 1, 1}, Case{3, 0, 1}, Case{0, 4, 0}}) {
        SCOPED_TRACE(std::to_string(c.count) + " items, limit " + std::to_string(c.limit));
        std::vector<std::atomic<int>> runs(c.count);
        std::atomic<std::size_t> now{0}, peak{0};
        RunAtOnce(c.count, c.limit, [&](std::size_t i) {
            const std::size_t running = ++now;
            for (std::size_t p = peak.load();
                 running > p && !peak.compare_exchange_weak(p, running);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++runs[i];
            --now;
        });
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(runs[i].load(), 1) << i;
        }
        EXPECT_EQ(peak.load(), c.expectedPeak);
    }
}

} // namespace
