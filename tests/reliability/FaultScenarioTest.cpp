// Fault scenarios end to end: a real emulator process with one fault option
// and a real tool process (CorvCfgTool's query or save, CorvCtl backup). For
// each row: the exit code and the message, a bound on the wall time, what is
// left in the tool's work folder (or the backup folder), and which of the
// sensor's files the sequence changed, with the changed files checked whole.
// The rows that must wait out a 10 s or 15 s limit (or the service's 50
// attempts) are built into the "slow" program.
//
// Every row runs under both of the sensor's error forms (--error-form own
// and atomic), and the exchange log must show each failure answered in the
// row's form. Every row ends the same in both: the device API takes a
// failure in the command's own class (the bare header, or for
// Atomic_Get_Config its normal 142-byte reply with the error as status) as
// it takes an Atomic_Error. So a refused configuration record
// (QueryConfigRefused, BackupConfigRefused) prints the same "Call to
// Tarn_Get_Config returned ..." message in both forms, and the end of every
// listing (GEN_FS_ERR_FIND) ends it in both.
#include "CorvTestSupport.h"
#include "IniFileParser.h"
#include "PolicyDocument.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Action { Query, Save, Backup };

struct FaultCase {
    const char* name;
    Action action;
    // Emulator options after the RT20 sensor's own (or, with service, the
    // whole emulator command line; "IMG" stands for the image copy).
    std::vector<std::string> faults;
    bool service;
    int exitCode;
    // CorvCfgTool: the message after the error heading ("" on success);
    // CorvCtl: a text its error output must hold. "WORK" stands for the
    // tool's work folder.
    std::string message;
    // Sorted changes of the image: "~file" changed, "-file" removed, "+file" added.
    std::string changed;
    // What the tool leaves in its work folder (CorvCfgTool) or in the backup
    // folder (CorvCtl: "cvd" an archive, "copy" the local copy folder).
    std::string left;
    int limitMs;
    // Printed before the heading of the error (transport diagnostics).
    std::string before = "";
    // A query run afterwards fails with this message ("" = not run).
    std::string afterwards = "";
};

const std::vector<std::string> kRt20 = {"--vendor",        "8110",  "--product",  "8292",
                                        "--serial-number", "20417", "--firmware", "8300"};
const std::string kServiceSensor[] = {"--service", "--service-sensor", "3", "--image", "IMG"};

std::vector<std::string> Service(std::vector<std::string> extra) {
    std::vector<std::string> args(std::begin(kServiceSensor), std::end(kServiceSensor));
    args.insert(args.end(), kRt20.begin(), kRt20.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

const std::string kComm = "Communication Error! Call to ";
const std::string kGone = kComm + "Tarn_Open returned Unknown error code: 162";
const std::string kPolicyCopy = "Unit_20417_Policy.xml";
const std::string kSettings = "~config/FWIni.xml";
const std::string kBoth = "~config/FWIni.xml ~config/policy/P5.xml";
const std::string kPolicyGone = "-config/policy/P5.xml ~config/FWIni.xml";
// A save that fails once it has begun to write puts back what it changed,
// or says which file is in which state and where their bytes as read are.
const std::string kLeft = "\nThe sensor was left as it was.";
const std::string kNotBack = "\nThe sensor could not be put back as it was:\n";
const std::string kPolicyKept =
    "A:/config/policy/P5.xml could not be put back: it may be missing or hold the new policy or "
    "part of it. Its bytes as read are kept in WORK/Unit_20417_Sensor_P5.xml; put them back "
    "with: CorvCtl put WORK/Unit_20417_Sensor_P5.xml A:/config/policy/P5.xml";
const std::string kSettingsKept =
    "A:/config/FWIni.xml could not be put back: it may hold the new settings document or part "
    "of it. Its bytes as read are kept in WORK/Unit_20417_Sensor_FWIni.xml; put them back with: "
    "CorvCtl put WORK/Unit_20417_Sensor_FWIni.xml A:/config/FWIni.xml";
constexpr int kFast = 10000;
constexpr int kSaved = 12000; // a save that reaches the 4 s restart allowance
// A sensor that vanishes while the host has just opened it costs the host one
// 15 s read budget.
constexpr int kVanish = 25000;

#ifndef CORV_REL_SLOW
// clang-format off
const FaultCase kCases[] = {
    // The query: each reply fault on the configuration record, then on the
    // settings document and the policy listing.
    {"QueryConfigTruncated", Action::Query, {"--truncate", "73:10"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT", "", "", kFast},
    {"QueryConfigGarbled", Action::Query, {"--garble", "73"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT", "", "", kFast},
    {"QueryConfigWrongOpcode", Action::Query, {"--reply-opcode", "73:176"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT", "", "", kFast},
    {"QueryConfigUnknownOpcode", Action::Query, {"--reply-opcode", "73:9999"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT", "", "", kFast},
    {"QueryConfigLongerThanBuffer", Action::Query, {"--announce", "73:3000000"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT", "", "", kFast},
    {"QueryConfigRefused", Action::Query, {"--error", "73:133"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_INVALID_CMD", "", "", kFast},
    {"QueryConfigDelayedWithinBudget", Action::Query, {"--delay", "73:1500"}, false, 0, "", "", "", kFast},
    {"QuerySettingsReadRefused", Action::Query, {"--error", "176:144"}, false, 1, kComm + "Tarn_File_Read returned Unknown error code: 144", "", "", kFast},
    {"QuerySettingsTruncated", Action::Query, {"--truncate", "176:20"}, false, 1, kComm + "Tarn_File_Read returned GEN_ERROR_COMM_TIMEOUT", "", "", kFast},
    {"QueryListingGarbled", Action::Query, {"--garble", "182"}, false, 1, kComm + "Tarn_File_Dir_FindFirst returned GEN_ERROR_COMM_TIMEOUT", "", "", kFast},
    {"QueryListingEndsEarly", Action::Query, {"--error", "183:142"}, false, 1, "File Not Found!", "", "", kFast},
    {"QuerySensorGoneAfterIdentify", Action::Query, {"--vanish-after", "1"}, false, 1, kGone, "", "", kVanish},
    // The device service: up, each failure status, busy, cut, a missing
    // sensor pipe, and no service at all.
    {"ServiceQuery", Action::Query, Service({}), true, 0, "", "", "", kFast},
    {"ServiceStatusNotReady", Action::Query, Service({"--service-status", "3"}), true, 1, kComm + "Tarn_Open returned Unknown error code: 163", "", "", kFast},
    {"ServiceStatusPipeRead", Action::Query, Service({"--service-status", "6"}), true, 1, kComm + "Tarn_Open returned Unknown error code: 164", "", "", kFast},
    {"ServiceStatusPipeWrite", Action::Query, Service({"--service-status", "7"}), true, 1, kComm + "Tarn_Open returned Unknown error code: 165", "", "", kFast},
    {"ServiceStatusOther", Action::Query, Service({"--service-status", "9"}), true, 1, kGone, "", "", kFast},
    {"ServiceMainPipeBusy", Action::Query, Service({"--service-busy", "main"}), true, 1, kGone, "", "", kFast},
    {"ServiceCutInDescribe", Action::Query, Service({"--service-cut", "describe"}), true, 1, kComm + "Tarn_Open returned Unknown error code: 164", "", "", kFast},
    {"ServiceCutInNames", Action::Query, Service({"--service-cut", "names"}), true, 1, kComm + "Tarn_Open returned Unknown error code: 164", "", "", kFast},
    {"ServiceCutOnSensorPipe", Action::Query, Service({"--service-cut", "sensor"}), true, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT", "", "", kFast, "\nError 32: Broken pipe\n NamedPipe::ReadPipe (TarnComCore)- Error reading file: 32"},
    {"ServiceSensorPipeMissing", Action::Query, Service({"--service-missing-pipe"}), true, 1, kComm + "Tarn_Open returned Unknown error code: 163", "", "", kFast, "\nError occurred while creating the pipe: err = 2, pipe name = \\\\.\\PIPE\\CorvSensor0"},
    {"ServiceDownNoSensor", Action::Query, {"--serial", "COM9", "--image", "IMG"}, true, 1, kGone, "", "", kFast},
    // The save: the sensor vanishing at each step, each step refused or
    // answered wrongly, a restart the sensor never comes back from. Both
    // documents are read and rewritten locally (exchanges 10 to 17) before
    // the settings document is uploaded (18).
    {"SaveGoneBeforePolicyRead", Action::Save, {"--vanish-after", "11"}, false, 1, kGone, "", "", kVanish},
    {"SaveGoneBeforeSettingsUpload", Action::Save, {"--vanish-after", "17"}, false, 1, "FWIni.xml File Upload Failed." + kLeft, "", "", kVanish},
    {"SaveGoneBeforePolicyDelete", Action::Save, {"--vanish-after", "18"}, false, 1, "Removing Existing Policy File Failed\r\n" + kNotBack.substr(1) + "A:/config/policy/P5.xml is as it was.\n" + kSettingsKept, kSettings, "Unit_20417_Sensor_FWIni.xml", kVanish},
    {"SaveGoneBetweenPolicyDeleteAndUpload", Action::Save, {"--vanish-after", "24"}, false, 1, "File Upload Failed for file WORK/" + kPolicyCopy + kNotBack + kPolicyKept + "\n" + kSettingsKept, kPolicyGone, "Unit_20417_Sensor_FWIni.xml,Unit_20417_Sensor_P5.xml", kVanish},
    {"SaveSensorNeverBack", Action::Save, {"--restart-ms", "600000"}, false, 0, "", kBoth, "", kSaved, "", kGone},
    {"SaveSettingsWriteRefused", Action::Save, {"--error", "177:143"}, false, 1, "FWIni.xml File Upload Failed." + kLeft, "", "", kFast},
    {"SaveSettingsWriteGarbled", Action::Save, {"--garble", "177"}, false, 1, "FWIni.xml File Upload Failed." + kLeft, "", "", kFast},
    {"SaveSettingsWriteWrongOpcode", Action::Save, {"--reply-opcode", "177:73"}, false, 1, "FWIni.xml File Upload Failed." + kLeft, "", "", kFast},
    {"SavePolicyDeleteRefused", Action::Save, {"--error", "181:141"}, false, 1, "Removing Existing Policy File Failed\r\n" + kLeft.substr(1), "", "", kFast},
    {"SavePolicyDeleteUnknownOpcode", Action::Save, {"--reply-opcode", "181:9999"}, false, 1, "Removing Existing Policy File Failed\r\n" + kLeft.substr(1), "", "", kFast},
    {"SavePolicyDeleteTruncated", Action::Save, {"--truncate", "181:8"}, false, 1, "Removing Existing Policy File Failed\r\n" + kLeft.substr(1), "", "", kFast},
    {"SaveResetRefused", Action::Save, {"--error", "194:133"}, false, 0, "", kBoth, "", kSaved},
    // The backup.
    {"Backup", Action::Backup, {}, false, 0, "", "", "cvd", kFast},
    // A listing cut short is an incomplete tree: the run fails and leaves nothing.
    {"BackupRootListingTruncated", Action::Backup, {"--truncate", "182:10"}, false, 1, kComm + "Tarn_File_Dir_FindFirst returned GEN_ERROR_COMM_TIMEOUT", "", "", kFast},
    {"BackupListingGarbled", Action::Backup, {"--garble", "183"}, false, 1, kComm + "Tarn_File_Dir_FindNext returned GEN_ERROR_COMM_TIMEOUT", "", "", kFast},
    {"BackupConfigRefused", Action::Backup, {"--error", "73:137"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_TIMEOUT", "", "", kFast},
    {"BackupSettingsReadRefused", Action::Backup, {"--error", "176:144"}, false, 1, kComm + "Tarn_File_Read returned GEN_FS_ERR_READ", "", "", kFast},
    {"BackupOldFirmware", Action::Backup, {"--firmware", "8190"}, false, 1, "Incompatible firmware for backing up file system!", "", "", kFast},
};
// clang-format on
#else
// The 50 waits for a busy sensor pipe, each reported.
std::string BusyWaits() {
    std::string text;
    for (int i = 0; i < 50; ++i) {
        text += "Could not connect to pipe in timeout period! Error: 110\n";
    }
    return text;
}

// clang-format off
const FaultCase kCases[] = {
    {"QueryConfigDropped", Action::Query, {"--drop", "73"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT", "", "", 25000},
    // Each read attempt waits up to 6 s, so a reply later than the 15 s
    // budget may still land in the attempt under way; 20 s is past any.
    {"QueryConfigDelayedPastBudget", Action::Query, {"--delay", "73:20000"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT", "", "", 25000},
    {"QueryLockHeld", Action::Query, {"--hold-lock", "12000"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT", "", "", 20000, "\nMutex timed-out"},
    {"SaveSettingsWriteDropped", Action::Save, {"--drop", "177:1"}, false, 1, "FWIni.xml File Upload Failed." + kLeft, "", "", 25000},
    {"BackupLockHeld", Action::Backup, {"--hold-lock", "12000"}, false, 1, kComm + "Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT", "", "", 20000},
    {"BackupGoneDuringWalk", Action::Backup, {"--vanish-after", "5"}, false, 1, kComm + "Tarn_File_Dir_FindNext returned GEN_ERROR_COMM_TIMEOUT", "", "", 25000},
    // Attached but answering nothing from the listing of A:/config on: one
    // exchange budget, then the run fails.
    {"BackupSilentDuringWalk", Action::Backup, {"--silent-after", "8"}, false, 1, kComm + "Tarn_File_Dir_FindNext returned GEN_ERROR_COMM_TIMEOUT", "", "", 25000},
    {"SaveGoneAtRestart", Action::Save, {"--vanish-after", "25"}, false, 0, "", kBoth, "", kVanish},
    {"ServiceSensorPipeBusy", Action::Query, Service({"--service-busy", "sensor"}), true, 1, kComm + "Tarn_Open returned Unknown error code: 163", "", "", 60000, BusyWaits()},
};
// clang-format on
#endif

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

using corvtest::ErrorForm;
using Row = std::tuple<FaultCase, ErrorForm>;

std::string RowName(const FaultCase& c, ErrorForm form) {
    return std::string(c.name) + "_" + corvtest::ErrorFormName(form);
}

using corvtest::ReadAll;

// Relative path -> content of every file below root.
std::map<std::string, std::string> Files(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) {
            files[fs::relative(e.path(), root).string()] = ReadAll(e.path().string());
        }
    }
    return files;
}

std::string Changes(const std::string& before, const std::string& after) {
    const auto a = Files(before), b = Files(after);
    std::set<std::string> out;
    for (const auto& [name, bytes] : a) {
        auto it = b.find(name);
        if (it == b.end()) {
            out.insert("-" + name);
        } else if (it->second != bytes) {
            out.insert("~" + name);
        }
    }
    for (const auto& [name, bytes] : b) {
        if (!a.count(name)) {
            out.insert("+" + name);
        }
    }
    std::string text;
    for (const std::string& s : out) {
        text += (text.empty() ? "" : " ") + s;
    }
    return text;
}

std::string Listing(const std::string& folder, bool backup) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (!backup) {
            names.insert(name);
        } else {
            names.insert(e.is_directory() ? "copy"
                                          : (e.path().extension() == ".cvd" ? "cvd" : name));
        }
    }
    std::string text;
    for (const std::string& s : names) {
        text += (text.empty() ? "" : ",") + s;
    }
    return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class FaultScenario : public ::testing::TestWithParam<Row> {
protected:
    // <scratch>/inst/bin/<tool> beside <scratch>/inst/tmp, so the case has
    // its own work folder.
    std::string Install(const std::string& tool) {
        const std::string bin = root_.ScratchPath("inst/bin");
        fs::create_directories(bin);
        fs::create_directories(WorkFolder());
        const std::string to = bin + "/" + tool;
        if (!fs::exists(to)) {
            fs::copy_file(corvtest::BinPath(tool), to);
        }
        return to;
    }
    std::string WorkFolder() const { return root_.ScratchPath("inst/tmp"); }

    corvtest::DeviceRootScope root_;
    corvtest::Emulator emu_;
};

const char* ActionName(Action a) {
    return a == Action::Query
               ? "CorvCfgTool -d"
               : (a == Action::Save ? "CorvCfgTool -b 19200 -x 1 -t 20" : "CorvCtl backup");
}

// One line per row for the reliability report: what was done and expected.
void Describe(const FaultCase& c, ErrorForm form) {
    std::string faults;
    for (const std::string& a : c.faults) {
        faults += (faults.empty() ? "" : " ") + a;
    }
    for (const std::string& a : corvtest::ErrorFormArgs(form)) {
        faults += (faults.empty() ? "" : " ") + a;
    }
    // Line breaks of a message of several lines show as " / " in the row.
    std::string message;
    for (size_t at = 0; at < c.message.size();) {
        const size_t end = c.message.find_first_of("\r\n", at);
        message += (message.empty() ? "" : " / ") + c.message.substr(at, end - at);
        at = end == std::string::npos ? end : c.message.find_first_not_of("\r\n", end);
    }
    std::printf("[scenario] %s|%s|%s|%d|%s|%s|%s|%d\n", RowName(c, form).c_str(),
                ActionName(c.action), faults.c_str(), c.exitCode, message.c_str(),
                c.changed.c_str(), c.left.c_str(), c.limitMs);
}

TEST_P(FaultScenario, EndsAsTheSequenceLeavesIt) {
    const FaultCase& c = std::get<0>(GetParam());
    const ErrorForm form = std::get<1>(GetParam());
    Describe(c, form);
    const std::string original = corvtest::SourcePath("emulator/images/rt20");
    const std::string image = root_.CopyImage("rt20");
    std::vector<std::string> args;
    if (!c.service) {
        args = {"--usb", "s0", "--image", image};
        args.insert(args.end(), kRt20.begin(), kRt20.end());
    }
    for (const std::string& a : c.faults) {
        args.push_back(a == "IMG" ? image : a);
    }
    for (const std::string& a : corvtest::ErrorFormArgs(form)) {
        args.push_back(a); // for the sensor declared last
    }
    ASSERT_TRUE(emu_.Start(args)) << emu_.Error();

    const std::string cfg = Install("CorvCfgTool");
    const std::string ctl = Install("CorvCtl");
    const std::string backupFolder = root_.ScratchPath("backup");
    fs::create_directories(backupFolder);

    const auto start = std::chrono::steady_clock::now();
    corvtest::RunResult r;
    switch (c.action) {
    case Action::Query:
        r = corvtest::RunProgram(cfg, {"-d"}, c.limitMs + 30000);
        break;
    case Action::Save:
        r = corvtest::RunProgram(cfg, {"-b", "19200", "-x", "1", "-t", "20"}, c.limitMs + 30000);
        break;
    case Action::Backup:
        r = corvtest::RunProgram(ctl, {"backup", backupFolder}, c.limitMs + 30000);
        break;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ASSERT_FALSE(r.timedOut) << r.out;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_LE(ms, c.limitMs) << "took " << ms << " ms";

    const std::string message = Replace(c.message, "WORK", WorkFolder());
    if (c.action == Action::Backup) {
        if (c.exitCode == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(EndsWith(r.out, ".cvd\n")) << r.out;
        } else {
            EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        }
        EXPECT_EQ(Listing(backupFolder, true), c.left);
        for (const auto& e : fs::directory_iterator(backupFolder)) {
            if (e.path().extension() == ".cvd" && c.exitCode == 0) {
                EXPECT_EQ(ReadAll(e.path().string()).substr(0, 2), "PK") << "not a zip archive";
            }
        }
    } else {
        EXPECT_EQ(r.err, "");
        if (c.action == Action::Save && c.exitCode == 0) {
            EXPECT_TRUE(EndsWith(r.out, "Saving sensor configuration...\nConfiguration Saved!\n"))
                << r.out;
        } else if (c.action == Action::Save) {
            EXPECT_TRUE(EndsWith(r.out, "Saving sensor configuration...\n" + c.before +
                                            "\nError Saving Sensor Configuration!\n" + message +
                                            "\n"))
                << r.out;
        } else if (c.exitCode == 0) {
            EXPECT_NE(r.out.find("Sensor 20417 connected\n"), std::string::npos) << r.out;
        } else {
            EXPECT_TRUE(EndsWith(r.out, "Loading sensor configuration...\n" + c.before +
                                            "\nError Loading Sensor Configuration!\n" + message +
                                            "\n"))
                << r.out;
        }
        EXPECT_EQ(Listing(WorkFolder(), false), c.left);
    }

    // The sensor's files: exactly the changes of the sequence, each whole.
    EXPECT_EQ(Changes(original, image), c.changed);
    const std::string settings = ReadAll(image + "/config/FWIni.xml");
    IniFileParser parsed(settings.data(), static_cast<int>(settings.size()));
    EXPECT_EQ(parsed.m_Device_Serial_Number, 20417);
    EXPECT_EQ(parsed.m_Baud_Rate, c.changed.find(kSettings) != std::string::npos ? 8 : 4);
    if (fs::exists(image + "/config/policy/P5.xml")) {
        PolicyDocument policy;
        ASSERT_TRUE(policy.Load(image + "/config/policy/P5.xml"));
        const bool rewritten = c.changed.find("~config/policy/P5.xml") != std::string::npos;
        EXPECT_EQ(policy.GetInt("FWConfig", "Opt_DefaultTimeout"), rewritten ? 20 : 0);
        EXPECT_EQ(policy.GetInt("Policy", "TemplateReturned"), rewritten ? 3 : 0);
    }

    if (!c.afterwards.empty()) {
        const corvtest::RunResult again = corvtest::RunProgram(cfg, {"-d"}, kFast);
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_TRUE(
            EndsWith(again.out, "\nError Loading Sensor Configuration!\n" + c.afterwards + "\n"))
            << again.out;
    }
    // The failures were answered in the row's form; an injected error is
    // one of them.
    const bool injected = std::find(c.faults.begin(), c.faults.end(), "--error") != c.faults.end();
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu_, form, injected));
    // The emulator outlived the fault and stops cleanly.
    EXPECT_EQ(emu_.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultScenario,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(corvtest::kErrorForms)),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return RowName(std::get<0>(info.param), std::get<1>(info.param));
                         });

} // namespace
