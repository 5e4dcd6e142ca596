// CorvCtl on a bench of emulated sensors: choosing the sensor by index,
// serial number or path, config and config set, --all side by side, wait and
// reset --wait, the exit code and JSON document of each kind of failure, and
// the -v exchange trace.
#include "CorvTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using corvtest::ReadAll;
using corvtest::Replace;
using corvtest::WriteAll;

// One emulated sensor: its interface name, the serial number of its
// settings document and that of its configuration record, and options of
// its own (faults).
struct Sensor {
    std::string name;
    int settingsSerial;
    int recordSerial;
    std::vector<std::string> extra = {};
};

class CorvCtlBench : public ::testing::Test {
protected:
    void Start(const std::vector<Sensor>& sensors, const std::vector<std::string>& tail = {}) {
        std::vector<std::string> args;
        for (const Sensor& s : sensors) {
            const std::string image = m_Root.CopyImage("rt20");
            m_Images[s.name] = image;
            const std::string settings = image + "/config/FWIni.xml";
            WriteAll(settings,
                     Replace(ReadAll(settings), "<Device_Serial_Number>20417<",
                             "<Device_Serial_Number>" + std::to_string(s.settingsSerial) + "<"));
            args.insert(args.end(),
                        {"--usb", s.name, "--image", image, "--vendor", "8110", "--product", "8292",
                         "--serial-number", std::to_string(s.recordSerial)});
            args.insert(args.end(), s.extra.begin(), s.extra.end());
        }
        args.insert(args.end(), tail.begin(), tail.end());
        ASSERT_TRUE(m_Emu.Start(args)) << m_Emu.Error();
    }
    corvtest::RunResult Ctl(const std::vector<std::string>& args, int timeoutMs = 60000) {
        return corvtest::RunProgram(corvtest::BinPath("CorvCtl"), args, timeoutMs);
    }
    std::string PathOf(const std::string& name) const { return m_Root.Root() + "/usb/" + name; }
    std::string Settings(const std::string& name) {
        return ReadAll(m_Images[name] + "/config/FWIni.xml");
    }
    std::string Policy(const std::string& name) {
        return ReadAll(m_Images[name] + "/config/policy/P5.xml");
    }
    // Exchanges of the sensor's log with this opcode.
    int Count(const std::string& name, int opcode) const {
        int n = 0;
        for (const std::string& line : m_Emu.Exchanges()) {
            n += line.rfind("usb " + name + " ", 0) == 0 &&
                 corvtest::LogField(line, "op") == std::to_string(opcode);
        }
        return n;
    }

    corvtest::DeviceRootScope m_Root;
    corvtest::Emulator m_Emu;
    std::map<std::string, std::string> m_Images;
};

const char kTry[] = "Try 'CorvCtl --help'.\n";

// Each way of choosing a sensor, with a command that reads and one that
// writes: the chosen sensor answers and only its files change; a choice that
// matches none exits 3 and writes nothing; two choices are a command-line
// error.
TEST_F(CorvCtlBench, SelectionChoosesTheSensorForReadsAndWrites) {
    Start({{"a", 1001, 11}, {"b", 2002, 22}, {"c", 3003, 33}});
    const std::string local = m_Root.ScratchPath("picked.txt");
    WriteAll(local, "picked");
    struct Case {
        std::vector<std::string> select;
        int exitCode;
        std::string sensor; // the sensor that answers; empty: none
        std::string err;    // the first line of standard error
    };
    const std::string b = PathOf("b");
    const std::vector<Case> cases = {
        {{"--index", "1"}, 0, "b", ""},
        {{"--index=2"}, 0, "c", ""},
        {{"--serial-number", "2002"}, 0, "b", ""},
        {{"--serial-number=3003"}, 0, "c", ""},
        {{"--path", b}, 0, "b", ""},
        {{"--path=" + b}, 0, "b", ""},
        {{}, 0, "a", ""},
        {{"--index", "3"}, 3, "", "CorvCtl: no sensor at index 3: 3 found (see CorvCtl list)\n"},
        {{"--serial-number", "22"},
         3,
         "",
         "CorvCtl: no sensor has serial number 22 (see CorvCtl list)\n"},
        {{"--path", b + "x"},
         3,
         "",
         "CorvCtl: no sensor has the path " + b + "x (see CorvCtl list)\n"},
        {{"--index", "1", "--path", b},
         2,
         "",
         "CorvCtl: give one of --index, --serial-number, --path, --port/--com and --all, not "
         "both --index and --path\n"},
        {{"--serial-number", "2002", "--all"},
         2,
         "",
         "CorvCtl: give one of --index, --serial-number, --path, --port/--com and --all, not "
         "both --serial-number and --all\n"},
        {{"--index", "1", "--index", "2"}, 2, "", "CorvCtl: option --index is given twice\n"},
        {{"--baud", "9600"},
         2,
         "",
         "CorvCtl: --baud applies to a serial line: give --port PATH or --com N\n"},
        {{"--port", "/dev/null", "--baud", "12345"},
         2,
         "",
         "CorvCtl: --baud 12345: not a baud rate the sensor supports (2400, 9600, 19200, 38400, "
         "57600, 115200)\n"},
    };
    const std::map<std::string, int> records = {{"a", 11}, {"b", 22}, {"c", 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select.empty() ? "(default)" : c.select[0]);
        for (const char* name : {"a", "b", "c"}) {
            fs::remove(m_Images[name] + "/picked.txt");
        }
        std::vector<std::string> info = c.select;
        info.push_back("info");
        const corvtest::RunResult read = Ctl(info);
        EXPECT_EQ(read.exitCode, c.exitCode) << read.err;
        std::vector<std::string> put = c.select;
        put.insert(put.end(), {"put", local, "A:/picked.txt"});
        const corvtest::RunResult write = Ctl(put);
        EXPECT_EQ(write.exitCode, c.exitCode) << write.err;
        for (const char* name : {"a", "b", "c"}) {
            EXPECT_EQ(fs::exists(m_Images[name] + "/picked.txt"), c.sensor == name) << name;
        }
        if (c.sensor.empty()) {
            EXPECT_EQ(read.out, "");
            EXPECT_EQ(read.err.substr(0, read.err.find('\n') + 1), c.err);
            EXPECT_EQ(write.err.substr(0, write.err.find('\n') + 1), c.err);
            if (c.exitCode == 2) {
                EXPECT_EQ(read.err, c.err + kTry);
            }
            continue;
        }
        EXPECT_NE(read.out.find("Serial Number:   " + std::to_string(records.at(c.sensor)) + "\n"),
                  std::string::npos)
            << read.out;
    }
}

// Two sensors with one serial number: the choice fails naming both paths.
TEST_F(CorvCtlBench, SharedSerialNumberNamesBothSensors) {
    Start({{"a", 5005, 11}, {"b", 6006, 22}, {"c", 5005, 33}});
    const corvtest::RunResult r = Ctl({"--serial-number", "5005", "info"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "CorvCtl: 2 sensors have serial number 5005: " + PathOf("a") + " and " +
                         PathOf("c") + "; choose one with --path\n");
    // The configuration record's serial number counts where the settings
    // document cannot be read.
    m_Emu.Stop();
    m_Images.clear();
    Start({{"a", 5005, 11}, {"b", 6006, 44, {"--error", "176:144"}}});
    const corvtest::RunResult record = Ctl({"--serial-number", "44", "info"});
    EXPECT_EQ(record.exitCode, 0) << record.err;
    EXPECT_NE(record.out.find("Serial Number:   44\n"), std::string::npos) << record.out;
}

TEST_F(CorvCtlBench, ConfigShowsWhatTheQueryReads) {
    Start({{"a", 1001, 11}, {"b", 2002, 22}});
    const corvtest::RunResult text = Ctl({"--path", PathOf("b"), "config"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, "Serial Number:   2002\n"
                        "Device Type:     RT20\n"
                        "Firmware Rev:    8200\n"
                        "Board Rev:       RT20-1100\n"
                        "Policy:          P5\n"
                        "RS232 Baudrate:  9600\n"
                        "Extractor:       Off\n"
                        "Default Timeout: 0\n");
    const corvtest::RunResult doc = Ctl({"--json", "--index", "1", "config"});
    ASSERT_EQ(doc.exitCode, 0) << doc.err;
    EXPECT_EQ(json::parse(doc.out, nullptr, false), json({{"serial_number", 2002},
                                                          {"device_type", "RT20"},
                                                          {"firmware_rev", 8200},
                                                          {"board_rev", "RT20-1100"},
                                                          {"policy", "P5"},
                                                          {"baud_rate", 9600},
                                                          {"extractor", false},
                                                          {"default_timeout", 0}}))
        << doc.out;
}

// config set without a save: a dry run and a request for what the sensor
// holds only read; values that are not allowed are refused before the
// sensor is opened.
TEST_F(CorvCtlBench, ConfigSetThatWritesNothing) {
    Start({{"a", 1001, 11}});
    const std::string settings = Settings("a");
    const std::string policy = Policy("a");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
        bool touchesSensor;
    };
    const std::vector<Case> cases = {
        {{"config", "set", "--dry-run", "baud=115200", "extractor=on"},
         0,
         "would change baud: 9600 -> 115200\nwould change extractor: off -> on\n",
         "",
         true},
        {{"config", "set", "timeout=30", "--dry-run"},
         0,
         "would change timeout: 0 -> 30\n",
         "",
         true},
        {{"config", "set", "baud=9600", "extractor=off", "timeout=0"},
         0,
         "Nothing to change: the sensor holds these values already.\n",
         "",
         true},
        {{"config", "set", "baud=12345"},
         2,
         "",
         "CorvCtl: config set: baud=12345: not a baud rate the sensor supports (2400, 9600, "
         "19200, 38400, 57600, 115200)\n",
         false},
        {{"config", "set", "extractor=yes"},
         2,
         "",
         "CorvCtl: config set: extractor=yes: give on or off\n",
         false},
        {{"config", "set", "timeout=1.5"},
         2,
         "",
         "CorvCtl: config set: timeout=1.5: give a whole number from 0 to 65535 (0 means no "
         "timeout)\n",
         false},
        {{"config", "set", "timeout=-1"},
         2,
         "",
         "CorvCtl: config set: timeout=-1: give a whole number from 0 to 65535 (0 means no "
         "timeout)\n",
         false},
        {{"config", "set", "timeout=65536"},
         2,
         "",
         "CorvCtl: config set: timeout=65536: give a whole number from 0 to 65535 (0 means no "
         "timeout)\n",
         false},
        {{"config", "set", "baud=9600", "baud=19200"},
         2,
         "",
         "CorvCtl: config set: baud is given twice\n",
         false},
        {{"config", "set", "dpi=800"},
         2,
         "",
         "CorvCtl: config set: unknown key 'dpi' (keys: baud, extractor, timeout)\n",
         false},
        {{"config", "set"},
         2,
         "",
         "CorvCtl: config set needs KEY=VALUE: baud=B, extractor=on|off, timeout=T\n",
         false},
        {{"--serial-number", "1001", "config", "set", "baud=1"},
         2,
         "",
         "CorvCtl: config set: baud=1: not a baud rate the sensor supports (2400, 9600, 19200, "
         "38400, 57600, 115200)\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const size_t before = m_Emu.Exchanges().size();
        const corvtest::RunResult r = Ctl(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.exitCode == 2 ? c.err + kTry : c.err);
        EXPECT_EQ(m_Emu.Exchanges().size() > before, c.touchesSensor);
        EXPECT_EQ(Settings("a"), settings);
        EXPECT_EQ(Policy("a"), policy);
    }
    EXPECT_EQ(Count("a", 177), 0) << "a file was written";
    EXPECT_EQ(Count("a", 194), 0) << "the sensor was restarted";

    const corvtest::RunResult dry = Ctl({"--json", "config", "set", "--dry-run", "timeout=7"});
    ASSERT_EQ(dry.exitCode, 0) << dry.err;
    const json doc = json::parse(dry.out, nullptr, false);
    EXPECT_EQ(doc["dry_run"], true);
    EXPECT_EQ(doc["changed"], false);
    EXPECT_EQ(doc["changes"], json::array({{{"key", "timeout"}, {"old", "0"}, {"new", "7"}}}));
    EXPECT_EQ(doc["config"]["default_timeout"], 0);
}

// A save by config set restarts the sensor once, and prints what the sensor
// holds afterwards: the keys given changed, the others kept. One case per
// key, and all of them at once, which writes the same bytes as CorvCfgTool's
// save of the same values. (Only that case runs CorvCfgTool: its local
// copies have fixed names in the build's one work folder.)
struct SetCase {
    const char* name;
    std::vector<std::string> pairs;
    std::vector<std::string> cfgTool; // -b -x -t of the same values; empty: no twin
    std::string shown;                // the lines of the printout that change
};

class CorvCtlSet : public CorvCtlBench, public ::testing::WithParamInterface<SetCase> {};

TEST_P(CorvCtlSet, WritesWhatTheCoreSaveWrites) {
    const SetCase& c = GetParam();
    // Twins: the same image, one saved by CorvCfgTool, one by CorvCtl.
    Start({{"tool", 20417, 11}, {"ctl", 20417, 22}});
    const std::string before = Settings("ctl");
    std::thread tool([&] {
        if (c.cfgTool.empty()) {
            return;
        }
        const corvtest::RunResult r =
            corvtest::RunProgram(corvtest::BinPath("CorvCfgTool"), c.cfgTool, 60000);
        EXPECT_EQ(r.exitCode, 0) << r.out;
    });
    // CorvCfgTool saves sensor 0 ("ctl" sorts first); CorvCtl the other.
    std::vector<std::string> args = {"--json", "--path", PathOf("tool"), "config", "set"};
    args.insert(args.end(), c.pairs.begin(), c.pairs.end());
    const corvtest::RunResult r = Ctl(args);
    tool.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json doc = json::parse(r.out, nullptr, false);
    EXPECT_EQ(doc["changed"], true) << r.out;
    EXPECT_EQ(Count("tool", 194), 1);
    if (!c.cfgTool.empty()) {
        EXPECT_EQ(Settings("tool"), Settings("ctl"));
        EXPECT_EQ(Policy("tool"), Policy("ctl"));
        EXPECT_EQ(Count("ctl", 194), 1);
    } else {
        EXPECT_EQ(Settings("ctl"), before) << "the other sensor was written";
    }
    const corvtest::RunResult shown = Ctl({"--path", PathOf("tool"), "config"});
    EXPECT_NE(shown.out.find(c.shown), std::string::npos) << shown.out;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CorvCtlSet,
    ::testing::Values(
        SetCase{"Baud",
                {"baud=115200"},
                {},
                "RS232 Baudrate:  115200\nExtractor:       Off\nDefault Timeout: 0\n"},
        SetCase{"Extractor",
                {"extractor=on"},
                {},
                "RS232 Baudrate:  9600\nExtractor:       On\nDefault Timeout: 0\n"},
        SetCase{"Timeout",
                {"timeout=65535"},
                {},
                "RS232 Baudrate:  9600\nExtractor:       Off\nDefault Timeout: 65535\n"},
        SetCase{"All",
                {"timeout=77", "baud=2400", "extractor=on"},
                {"-b", "2400", "-x", "1", "-t", "77"},
                "RS232 Baudrate:  2400\nExtractor:       On\nDefault Timeout: 77\n"}),
    [](const ::testing::TestParamInfo<SetCase>& i) { return std::string(i.param.name); });

// --all over sensors on both routes, one of them refusing writes: every
// sensor's result in list order, exit 1, and the others saved.
TEST_F(CorvCtlBench, AllRunsEverySensorAndReportsEach) {
    // Through the device service: a's USB link, and a sensor on its own pipe.
    const std::string pipeImage = m_Root.CopyImage("rt20");
    Start({{"a", 1001, 11}, {"b", 2002, 22, {"--error", "177:143"}}},
          {"--service", "--service-sensor", "0:0", "--service-sensor", "1:1", "--service-sensor",
           "3", "--image", pipeImage, "--vendor", "8110", "--product", "8292"});
    const corvtest::RunResult list = Ctl({"--json", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const json sensors = json::parse(list.out, nullptr, false)["sensors"];
    ASSERT_EQ(sensors.size(), 3u) << list.out;

    const corvtest::RunResult r = Ctl({"--all", "--json", "config", "set", "timeout=9"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const json doc = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(doc.is_array()) << r.out;
    ASSERT_EQ(doc.size(), 3u) << r.out;
    for (size_t i = 0; i < doc.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc[i]["index"], i);
        EXPECT_EQ(doc[i]["path"], sensors[i]["path"]);
        EXPECT_EQ(doc[i]["serial_number"], sensors[i]["serial_number"]);
    }
    EXPECT_EQ(doc[0]["exit"], 0);
    EXPECT_EQ(doc[0]["result"]["config"]["default_timeout"], 9);
    EXPECT_EQ(doc[1]["exit"], 1);
    EXPECT_EQ(doc[1]["error"]["status"], 143) << doc[1];
    EXPECT_EQ(doc[1]["error"]["status_name"], "GEN_FS_ERR_WRITE");
    EXPECT_EQ(doc[2]["exit"], 0);
    EXPECT_EQ(doc[2]["result"]["config"]["default_timeout"], 9);
    EXPECT_NE(Policy("a").find("<Opt_DefaultTimeout>9<"), std::string::npos);
    EXPECT_NE(ReadAll(pipeImage + "/config/policy/P5.xml").find("<Opt_DefaultTimeout>9<"),
              std::string::npos);
    // The failing sensor's line on standard error names it.
    EXPECT_NE(r.err.find("CorvCtl: " + sensors[1]["path"].get<std::string>() + ": "),
              std::string::npos)
        << r.err;

    // A mistake no sensor accepts is one command-line error.
    const corvtest::RunResult bad = Ctl({"--all", "ls", "-X"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "CorvCtl: ls takes [-R] [PATH], not '-X'\nTry 'CorvCtl --help'.\n");
    EXPECT_EQ(bad.out, "");

    // In text: one block per sensor, headed by its path and serial number.
    const corvtest::RunResult text = Ctl({"--all", "info"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    size_t at = 0;
    for (size_t i = 0; i < sensors.size(); ++i) {
        const std::string head = "Sensor " + std::to_string(i) + ": " +
                                 sensors[i]["path"].get<std::string>() + ", serial number " +
                                 std::to_string(sensors[i]["serial_number"].get<int>()) + "\n";
        const size_t found = text.out.find(head, at);
        ASSERT_NE(found, std::string::npos) << head << text.out;
        at = found + head.size();
    }
}

// wait returns once a sensor that comes along later answers, and gives up
// with exit 4 after its time; reset --wait returns once the sensor is back.
TEST_F(CorvCtlBench, WaitForASensorThatAppears) {
    corvtest::RunResult waited;
    std::thread waiter([&] { waited = Ctl({"--json", "wait", "--timeout", "20"}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Start({{"a", 1001, 11}});
    waiter.join();
    ASSERT_EQ(waited.exitCode, 0) << waited.err;
    const json doc = json::parse(waited.out, nullptr, false);
    EXPECT_EQ(doc["answered"], true);
    EXPECT_EQ(doc["serial_number"], 1001);
    EXPECT_EQ(doc["path"], PathOf("a"));
    EXPECT_GE(doc["seconds"].get<double>(), 1.0);

    const corvtest::RunResult none =
        Ctl({"--json", "--serial-number", "77", "wait", "--timeout=1"});
    EXPECT_EQ(none.exitCode, 4);
    EXPECT_EQ(none.err, "CorvCtl: the sensor with serial number 77 did not answer within 1 s\n");
    EXPECT_EQ(json::parse(none.out, nullptr, false)["error"]["exit"], 4);

    const corvtest::RunResult bad = Ctl({"wait", "--timeout", "soon"});
    EXPECT_EQ(bad.exitCode, 2);
}

TEST_F(CorvCtlBench, ResetWaitsUntilTheSensorIsBack) {
    Start({{"a", 1001, 11, {"--restart-ms", "1500"}}, {"b", 2002, 22, {"--restart-ms", "5000"}}});
    const auto start = std::chrono::steady_clock::now();
    const corvtest::RunResult r = Ctl({"--index", "0", "reset", "--wait"});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_GE(ms, 1500) << "returned before the sensor was back";
    EXPECT_EQ(Count("a", 194), 1);
    // Back means answering: the next command needs no wait of its own.
    const corvtest::RunResult info = Ctl({"--path", PathOf("a"), "info"});
    EXPECT_EQ(info.exitCode, 0) << info.err;

    const corvtest::RunResult late =
        Ctl({"--path", PathOf("b"), "reset", "--wait", "--timeout", "1"});
    EXPECT_EQ(late.exitCode, 4);
    EXPECT_EQ(late.err, "CorvCtl: after its restart, the sensor did not answer within 1 s\n");
    EXPECT_EQ(Ctl({"reset", "--timeout", "1"}).exitCode, 2) << "--timeout without --wait";
}

// Every kind of failure: its exit code, its one line, and with --json its
// document.
TEST_F(CorvCtlBench, FailureKindsExitAndDocument) {
    Start({{"a", 1001, 11}});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
        json status;
        json statusName;
    };
    const std::string missing = m_Root.ScratchPath("missing.txt");
    const std::vector<Case> cases = {
        {"command line", {"frob"}, 2, "unknown command 'frob'", nullptr, nullptr},
        {"no such sensor",
         {"--path", PathOf("zz"), "info"},
         3,
         "no sensor has the path " + PathOf("zz") + " (see CorvCtl list)",
         162,
         "GEN_ERROR_DEVICE_NOT_FOUND"},
        {"device call",
         {"ls", "A:/nosuch"},
         1,
         "A:/nosuch: no such folder on the sensor (Tarn_File_CD: GEN_FS_ERR_CD, 140)",
         140,
         "GEN_FS_ERR_CD"},
        {"local file",
         {"put", missing, "A:/x"},
         1,
         "cannot read " + missing + ": No such file or directory",
         nullptr,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // put prints no result, so --json does not apply to it.
        const bool json_applies = c.args[0] != "put";
        const corvtest::RunResult r = Ctl(json_applies ? args : c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "CorvCtl: " + c.message + "\n");
        if (json_applies) {
            EXPECT_EQ(json::parse(r.out, nullptr, false), json({{"error",
                                                                 {{"message", c.message},
                                                                  {"status", c.status},
                                                                  {"status_name", c.statusName},
                                                                  {"exit", c.exitCode}}}}))
                << r.out;
        }
    }
    // No sensor at all.
    m_Emu.Stop();
    const corvtest::RunResult none = Ctl({"--json", "info"});
    EXPECT_EQ(none.exitCode, 3);
    const std::string noSensor = "no sensor found (looked on the USB bus, in " + m_Root.Root() +
                                 "/usb and for a device service)";
    EXPECT_EQ(none.err, "CorvCtl: " + noSensor + "\n");
    EXPECT_EQ(json::parse(none.out, nullptr, false)["error"]["message"], noSensor);
}

// backup and the plan of restore as documents, on a sensor chosen by path.
TEST_F(CorvCtlBench, BackupAndRestorePlanDocuments) {
    Start({{"a", 1001, 11}, {"b", 2002, 22}});
    const std::string folder = m_Root.ScratchPath("archives");
    fs::create_directory(folder);
    const corvtest::RunResult backup = Ctl({"--json", "--path", PathOf("b"), "backup", folder});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    const json made = json::parse(backup.out, nullptr, false);
    const std::string archive = made["archive"].get<std::string>();
    EXPECT_EQ(made["complete"], true);
    EXPECT_EQ(made["left_out"], json::array());
    EXPECT_EQ(fs::path(archive).filename().string().rfind("V2002_FW8200_", 0), 0u) << archive;
    EXPECT_TRUE(fs::exists(archive));

    const corvtest::RunResult plan = Ctl({"--json", "--index", "1", "restore", archive});
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    const json doc = json::parse(plan.out, nullptr, false);
    EXPECT_EQ(doc["archive"], archive);
    EXPECT_EQ(doc["archive_serial_number"], 2002);
    EXPECT_EQ(doc["sensor_serial_number"], 2002);
    ASSERT_FALSE(doc["entries"].empty()) << plan.out;
    for (const json& entry : doc["entries"]) {
        EXPECT_EQ(entry["action"], "same") << entry;
    }
    EXPECT_EQ(doc["only_on_sensor"], json::array());
    // Sensor a is another sensor: refused, as one document.
    const corvtest::RunResult other = Ctl({"--json", "--index", "0", "restore", archive});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(json::parse(other.out, nullptr, false)["error"]["exit"], 1) << other.out;
    EXPECT_EQ(Ctl({"--json", "restore", "--apply", archive}).exitCode, 2);
}

// -v: each exchange of a query on standard error, standard output as
// without it.
TEST_F(CorvCtlBench, VerboseNamesTheExchangesOfAQuery) {
    Start({{"a", 1001, 11}});
    const corvtest::RunResult quiet = Ctl({"config"});
    const size_t before = m_Emu.Exchanges().size();
    const corvtest::RunResult verbose = Ctl({"-v", "config"});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(verbose.out, quiet.out);
    EXPECT_EQ(quiet.err, "");
    std::vector<std::string> classes;
    std::istringstream lines(verbose.err);
    for (std::string line; std::getline(lines, line);) {
        ASSERT_EQ(line.rfind("CorvCtl: exchange ", 0), 0u) << line;
        EXPECT_NE(line.find("; reply "), std::string::npos) << line;
        EXPECT_NE(line.find(" ms"), std::string::npos) << line;
        classes.push_back(line.substr(18, line.find(' ', 18) - 18));
    }
    for (const char* call :
         {"Atomic_Get_Config", "Atomic_File_Read", "Atomic_File_CD", "Atomic_File_Dir_FindFirst"}) {
        EXPECT_NE(std::find(classes.begin(), classes.end(), call), classes.end()) << call;
    }
    // One line per exchange the sensor saw during the run.
    EXPECT_EQ(classes.size(), m_Emu.Exchanges().size() - before);
    EXPECT_NE(verbose.err.find("CorvCtl: exchange Atomic_Get_Config (73): out 18 bytes: "),
              std::string::npos)
        << verbose.err;
    EXPECT_NE(verbose.err.find("reply Atomic_Get_Config (73), status GEN_OK (0), in 142 bytes: "),
              std::string::npos)
        << verbose.err;
}

} // namespace
