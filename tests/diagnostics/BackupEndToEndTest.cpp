// CorvCtl backup against the emulated sensor, the archive read back by the
// outside readers. A backup is all or nothing: what a failed run leaves in
// the chosen folder is checked as closely as what a good one writes.
#include "ArchiveWriter.h"
#include "CorvTestSupport.h"
#include "OutsideReaders.h"
#include "StatusText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <thread>
#include <tuple>

namespace {

using corvtest::ReadTree;

const std::string kSerial = "40021"; // the archive image's settings document

std::string Password() {
    return std::string(CORV_TEST_ARCHIVE_WORD) + kSerial;
}

std::string TimeText(std::time_t when) {
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M", std::localtime(&when));
    return text;
}

// The tree the archive must hold: the image without folders whose name
// starts with "." (listed by the sensor, never descended into) and what lies
// in them.
std::map<std::string, std::string> ArchivableTree(const std::string& image) {
    std::map<std::string, std::string> tree;
    for (const auto& [path, content] : ReadTree(image)) {
        // Every component that names a folder: all but the last of a file.
        const std::string folders = path.back() == '/' ? path : path.substr(0, path.rfind('/') + 1);
        if (folders.rfind(".", 0) != 0 && folders.find("/.") == std::string::npos)
            tree[path] = content;
    }
    return tree;
}

// Both names the run can pick (this minute and the next), without ".cvd".
std::vector<std::string> LocalFolderCandidates(const std::string& chosen, const char* firmware) {
    const std::time_t now = std::time(nullptr);
    return {chosen + "/V" + kSerial + "_FW" + firmware + "_" + TimeText(now),
            chosen + "/V" + kSerial + "_FW" + firmware + "_" + TimeText(now + 60)};
}

class BackupTest : public testing::Test {
protected:
    void SetUp() override {
        image = root.CopyImage("archive");
        ASSERT_FALSE(image.empty());
        ASSERT_EQ(mkdir((image + "/data/empty folder").c_str(), 0755), 0);
        corvtest::WriteAll(image + "/data/big.bin", TestBytes(1 << 20, 9, false));
        chosen = root.ScratchPath("chosen");
        ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    }

    void StartSensor(const std::vector<std::string>& extra) {
        std::vector<std::string> args = corvtest::UsbSensorArgs(0);
        args.insert(args.end(), {"--image", image});
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), formArgs.begin(), formArgs.end());
        ASSERT_TRUE(emu.Start(args)) << emu.Error();
    }

    // CorvCtl backup; with readOnly the chosen folder cannot be written to
    // (for root too: the run then lacks the power to override permissions).
    // A run still going after timeoutMs is killed and fails the test.
    corvtest::RunResult Backup(const std::string& folder, bool readOnly = false,
                               int timeoutMs = 60000) {
        const std::string ctl = corvtest::BinPath("CorvCtl");
        if (readOnly && geteuid() == 0)
            return corvtest::RunProgram(
                "/usr/bin/setpriv",
                {"--bounding-set=-dac_override,-dac_read_search", "--", ctl, "backup", folder});
        return corvtest::RunProgram(ctl, {"backup", folder}, timeoutMs);
    }

    // A real archive from an earlier run of the same minute, under the same
    // password, at every name this run can pick in the chosen folder.
    void WriteEarlierArchives() {
        corvtest::WriteAll(root.ScratchPath("earlier.txt"), "from the run before");
        for (const std::string& folder : LocalFolderCandidates(chosen, "8200")) {
            ArchiveWriter writer;
            ASSERT_TRUE(writer.Create(folder + ".cvd", Password()));
            ASSERT_TRUE(writer.AddFile("earlier.txt", root.ScratchPath("earlier.txt")));
            ASSERT_TRUE(writer.Close());
        }
    }

    // Checks the archive with both readers against the image.
    void ExpectArchiveOfImage(const std::string& archive) {
        ExpectArchive(archive, ArchivableTree(image));
    }

    // Checks the archive with both readers against the expected tree.
    void ExpectArchive(const std::string& archive,
                       const std::map<std::string, std::string>& expected) {
        std::map<std::string, ZipEntryInfo> listing;
        for (const auto& [path, content] : expected)
            listing[path] = path.back() == '/' ? ZipEntryInfo{false, 0, 0}
                                               : ZipEntryInfo{true, 8, long(content.size())};
        EXPECT_EQ(PythonList(archive), listing);
        // Each entry once, none absolute or climbing.
        const std::vector<std::string> names = PythonEntryNames(archive);
        EXPECT_EQ(names.size(), listing.size());
        for (const std::string& name : names) {
            EXPECT_NE(name[0], '/') << name;
            EXPECT_EQ(("/" + name).find("/../"), std::string::npos) << name;
        }
        const RunResult test = UnzipTest(archive, Password());
        EXPECT_EQ(test.exitCode, 0) << test.output;
        const std::string viaUnzip = root.ScratchPath("unzip");
        corvtest::RemoveTree(viaUnzip);
        ASSERT_EQ(UnzipExtract(archive, Password(), viaUnzip).exitCode, 0);
        EXPECT_EQ(ReadTree(viaUnzip), expected);
        const std::string viaPython = root.ScratchPath("python");
        corvtest::RemoveTree(viaPython);
        const RunResult py = PythonExtract(archive, Password(), viaPython);
        ASSERT_EQ(py.exitCode, 0) << py.output;
        EXPECT_EQ(ReadTree(viaPython), expected);
    }

    // The archive a successful run printed.
    static std::string PrintedArchive(const corvtest::RunResult& run) {
        return run.out.empty() ? std::string() : run.out.substr(0, run.out.size() - 1);
    }

    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    std::string image, chosen;
    std::vector<std::string> formArgs; // the sensor's --error-form, if given
};

// The runs that go through the sensor's failures (the end of every listing
// among them), once per error form of the sensor: the same run in both.
class BackupByForm : public BackupTest, public testing::WithParamInterface<corvtest::ErrorForm> {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        formArgs = corvtest::ErrorFormArgs(GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, BackupByForm, testing::ValuesIn(corvtest::kErrorForms),
                         [](const testing::TestParamInfo<corvtest::ErrorForm>& info) {
                             return std::string(corvtest::ErrorFormName(info.param));
                         });

// An outcome in each of the sensor's error forms.
struct ByForm {
    std::string own, atomic;
    const std::string& operator[](corvtest::ErrorForm form) const {
        return form == corvtest::ErrorForm::Own ? own : atomic;
    }
};

// The same outcome in both forms: the device API takes a failure in the
// command's own class as it takes an Atomic_Error.
ByForm Both(const std::string& outcome) {
    return {outcome, outcome};
}

// ---------------------------------------------------------------------------
// Failures, each with and without an archive of the same minute from an
// earlier run in the chosen folder and under both error forms of the sensor:
// a failed run leaves exactly what was there before, byte for byte; a good
// one adds its archive beside the earlier one, under the next free name.

struct FailureCase {
    const char* name;
    std::vector<std::string> sensor; // emulator options
    bool readOnly;                   // the chosen folder cannot be written to
    ByForm message;                  // CorvCtl's error output; "" = the run succeeds
};

#ifndef CORV_BACKUP_SLOW
// A listed file that is not there: its read fails with "no such file" (144).
std::string Unreadable(const std::string& path) {
    return path + ": " + FileSystemStatusSentence(144, "Tarn_File_Read");
}

const FailureCase kFailures[] = {
    {"Succeeds", {}, false, Both("")},
    {"RootFileUnreadable",
     {"--inject", "A:/|ghost.txt|1|5"},
     false,
     Both(Unreadable("A:/ghost.txt"))},
    {"SubfolderFileUnreadable",
     {"--inject", "A:/data/nested/deeper|ghost.txt|1|5"},
     false,
     Both(Unreadable("A:/data/nested/deeper/ghost.txt"))},
    // Entering the folder fails: it is never listed in the place of the
    // current folder.
    {"SubfolderNotEntered",
     {"--inject", "A:/logs|gone|2"},
     false,
     Both("A:/logs/gone: " + FileSystemStatusSentence(140, "Tarn_File_CD"))},
    // The listing ends on another status than "no more entries".
    {"ListingBreaksOff",
     {"--error", "183:150:1"},
     false,
     Both("A:/: " + FileSystemStatusSentence(150, "Tarn_File_Dir_FindNext"))},
    {"ChosenFolderNotWritable",
     {},
     true,
     Both("CorvCtl: backup failed: the local copy folder could not be made")},
};
#else
// The sensor stays attached but answers nothing from the listing of
// A:/config on: the first exchange that goes unanswered costs its 15 s budget
// and ends the run.
const FailureCase kFailures[] = {
    {"SensorSilentMidWalk",
     {"--silent-after", "12"},
     false,
     Both("A:/config: " + FileSystemStatusSentence(139, "Tarn_File_Dir_FindNext"))},
};
#endif

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

using FailureRow = std::tuple<FailureCase, bool, corvtest::ErrorForm>;

class BackupFailure : public BackupTest, public testing::WithParamInterface<FailureRow> {};

TEST_P(BackupFailure, LeavesTheFolderAsItWasOrHoldingTheNewArchive) {
    const auto& [c, earlier, form] = GetParam();
    const std::string& message = c.message[form];
    formArgs = corvtest::ErrorFormArgs(form);
    std::map<std::string, std::string> before;
    if (earlier) {
        ASSERT_NO_FATAL_FAILURE(WriteEarlierArchives());
        before = ReadTree(chosen);
        ASSERT_EQ(before.size(), 2u);
    }
    StartSensor(c.sensor);
    if (c.readOnly) {
        ASSERT_EQ(chmod(chosen.c_str(), 0555), 0);
    }
    // A walk that waited out every further exchange of a silent sensor would
    // run past the run's timeout and be killed.
    const corvtest::RunResult run = Backup(chosen, c.readOnly);
    ASSERT_EQ(chmod(chosen.c_str(), 0755), 0);
    EXPECT_FALSE(run.timedOut);

    std::map<std::string, std::string> after = ReadTree(chosen);
    // The identity is read before the chosen folder is written to; only
    // a run that walked the tree went through the sensor's failures.
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, form, !c.readOnly));
    if (message.empty()) {
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string archive = PrintedArchive(run);
        ExpectArchiveOfImage(archive);
        // Only the new archive, beside the earlier ones, which are as they were.
        const std::string name = archive.substr(chosen.size() + 1);
        EXPECT_EQ(before.count(name), 0u) << name << " replaced an earlier archive";
        ASSERT_EQ(after.count(name), 1u) << name;
        after.erase(name);
        EXPECT_EQ(after, before);
        if (earlier) {
            EXPECT_EQ(name.substr(name.size() - 6), "_2.cvd") << name;
        }
        return;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, message + "\n");
    // Neither a temporary file nor a local copy folder: exactly what was
    // there, and an earlier archive still opens with its one entry.
    EXPECT_EQ(after, before);
    for (const auto& [name, bytes] : after) {
        EXPECT_EQ(PythonList(chosen + "/" + name),
                  (std::map<std::string, ZipEntryInfo>{{"earlier.txt", {true, 8, 19}}}));
        EXPECT_EQ(UnzipTest(chosen + "/" + name, Password()).exitCode, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BackupFailure,
                         testing::Combine(testing::ValuesIn(kFailures), testing::Bool(),
                                          testing::ValuesIn(corvtest::kErrorForms)),
                         [](const testing::TestParamInfo<FailureRow>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_EarlierArchive_"
                                                             : "_EmptyFolder_") +
                                    corvtest::ErrorFormName(std::get<2>(info.param));
                         });

#ifdef CORV_BACKUP_SLOW
// --partial leaves out what the sensor refuses, not a sensor that stopped
// answering: waiting out a budget at every step is no backup.
TEST_P(BackupByForm, APartialRunStillFailsWhenTheSensorFallsSilent) {
    StartSensor({"--silent-after", "12"});
    const corvtest::RunResult run =
        corvtest::RunProgram(corvtest::BinPath("CorvCtl"), {"backup", "--partial", chosen});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "A:/config: " + FileSystemStatusSentence(139, "Tarn_File_Dir_FindNext") + "\n");
    EXPECT_TRUE(ReadTree(chosen).empty());
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam()));
}
#endif

#ifndef CORV_BACKUP_SLOW

// Every path below root, for "was anything made outside" checks.
std::set<std::string> Names(const std::string& root) {
    std::set<std::string> names;
    for (const auto& entry : ReadTree(root))
        names.insert(entry.first);
    return names;
}

// ---------------------------------------------------------------------------
// The whole file system, both ways of counting listed name lengths.

class BackupNames : public BackupTest,
                    public testing::WithParamInterface<std::tuple<bool, corvtest::ErrorForm>> {};

TEST_P(BackupNames, ArchivesTheWholeFileSystemAndLeavesOnlyTheArchive) {
    const corvtest::ErrorForm form = std::get<1>(GetParam());
    formArgs = corvtest::ErrorFormArgs(form);
    StartSensor(std::get<0>(GetParam())
                    ? std::vector<std::string>{"--firmware", "8191", "--name-nul"}
                    : std::vector<std::string>{"--firmware", "8191"});
    const std::time_t before = std::time(nullptr);
    const corvtest::RunResult run = Backup(chosen);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string archive = PrintedArchive(run);
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_TRUE(archive == chosen + "/V" + kSerial + "_FW8191_" + TimeText(before) + ".cvd" ||
                archive == chosen + "/V" + kSerial + "_FW8191_" + TimeText(after) + ".cvd")
        << archive;
    const auto left = ReadTree(chosen);
    ASSERT_EQ(left.size(), 1u) << "the local copy folder must be gone";
    EXPECT_EQ(chosen + "/" + left.begin()->first, archive);
    ExpectArchiveOfImage(archive);
    for (const std::string& wrong : {kSerial, std::string(CORV_TEST_ARCHIVE_WORD) + "40022"}) {
        EXPECT_NE(UnzipTest(archive, wrong).exitCode, 0);
        EXPECT_NE(PythonExtract(archive, wrong, root.ScratchPath("wrong")).exitCode, 0);
    }
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, form));
}

INSTANTIATE_TEST_SUITE_P(
    LengthWords, BackupNames,
    testing::Combine(testing::Bool(), testing::ValuesIn(corvtest::kErrorForms)),
    [](const testing::TestParamInfo<std::tuple<bool, corvtest::ErrorForm>>& info) {
        return std::string(std::get<0>(info.param) ? "LengthCountsZero_" : "PlainLength_") +
               corvtest::ErrorFormName(std::get<1>(info.param));
    });

TEST_P(BackupByForm, FailuresBeforeTheArchiveLeaveNothing) {
    struct Case {
        const char* what;
        std::vector<std::string> sensor; // empty: no sensor at all
        ByForm message;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"firmware 8190",
         {"--firmware", "8190"},
         Both("Incompatible firmware for backing up file system!"),
         1},
        // In the own form the configuration comes as its normal reply with
        // the error as status: refused all the same.
        {"configuration not read",
         {"--error", "73:150"},
         Both(FileSystemStatusSentence(150, "Tarn_Get_Config")),
         1},
        {"settings document not read",
         {"--error", "176:144:1"},
         Both(FileSystemStatusSentence(144, "Tarn_File_Read")),
         1},
        // CorvCtl finds out that there is no sensor before the archive run.
        {"no sensor",
         {},
         Both("CorvCtl: no sensor found (looked on the USB bus, in " + root.Root() +
              "/usb and for a device service)"),
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.sensor.empty())
            StartSensor(c.sensor);
        const corvtest::RunResult run = Backup(chosen);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message[GetParam()] + "\n");
        EXPECT_TRUE(ReadTree(chosen).empty());
        if (!c.sensor.empty() && c.sensor[0] == "--error") {
            EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam()));
        }
        emu.Stop();
    }
}

TEST_P(BackupByForm, FirmwareAtTheLimitProceeds) {
    StartSensor({"--firmware", "8191"});
    EXPECT_EQ(Backup(chosen).exitCode, 0);
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam()));
}

// What is at a path, without opening a FIFO: "fifo", "-> TARGET" for a
// link, "" for a folder, the bytes of a file; every path below root.
std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    std::vector<std::string> pending = {""};
    while (!pending.empty()) {
        const std::string rel = pending.back();
        pending.pop_back();
        DIR* dir = opendir((root + "/" + rel).c_str());
        if (!dir)
            continue;
        while (const dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = rel + name, full = root + "/" + path;
            struct stat st;
            if (lstat(full.c_str(), &st) != 0)
                continue;
            if (S_ISFIFO(st.st_mode)) {
                out[path] = "fifo";
            } else if (S_ISLNK(st.st_mode)) {
                char target[4096];
                const ssize_t n = readlink(full.c_str(), target, sizeof target);
                out[path] = "-> " + std::string(target, n > 0 ? size_t(n) : 0);
            } else if (S_ISDIR(st.st_mode)) {
                out[path + "/"] = "";
                pending.push_back(path + "/");
            } else {
                out[path] = corvtest::ReadAll(full);
            }
        }
        closedir(dir);
    }
    return out;
}

// Something under the name the local copy folder had before it became the
// run's own ("V<serial>_FW<firmware>_<minute>" in the chosen folder): a
// file another user keeps open, a FIFO that would stall an open, a link to
// another folder, a user's own folder of that name. None is followed, used
// or touched, and none fails the run.
TEST_P(BackupByForm, WhatIsPlantedUnderTheCopyFolderNameIsNeitherUsedNorTouched) {
    const std::string elsewhere = root.ScratchPath("elsewhere");
    struct Case {
        const char* what;
        void (*plant)(const std::string& at, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"a file",
         [](const std::string& at, const std::string&) { corvtest::WriteAll(at, "planted"); }},
        {"a FIFO",
         [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0666), 0); }},
        {"a link to another folder",
         [](const std::string& at, const std::string& other) {
             ASSERT_EQ(symlink(other.c_str(), at.c_str()), 0);
         }},
        {"a user's own folder",
         [](const std::string& at, const std::string&) {
             ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
             ASSERT_EQ(mkdir((at + "/config").c_str(), 0755), 0);
             corvtest::WriteAll(at + "/config/FWIni.xml", "the user's own");
             corvtest::WriteAll(at + "/README.txt", "the user's own too");
         }},
    };
    StartSensor({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        corvtest::RemoveTree(chosen);
        corvtest::RemoveTree(elsewhere);
        ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
        for (const std::string& folder : LocalFolderCandidates(chosen, "8200"))
            ASSERT_NO_FATAL_FAILURE(c.plant(folder, elsewhere));
        const auto before = Snapshot(chosen);
        const corvtest::RunResult run = Backup(chosen, false, 30000);
        ASSERT_FALSE(run.timedOut);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string archive = PrintedArchive(run);
        ExpectArchiveOfImage(archive); // the sensor's bytes, nothing of what was planted
        auto after = Snapshot(chosen);
        ASSERT_EQ(after.erase(archive.substr(chosen.size() + 1)), 1u) << archive;
        EXPECT_EQ(after, before);
        EXPECT_TRUE(Snapshot(elsewhere).empty()) << "nothing went through the link";
    }
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam()));
}

// The archive's file and the local copy folder are made before the walk, so
// no failure of the sensor's comes into the next two runs.
TEST_P(BackupByForm, AnArchiveThatCannotBeCreatedIsReported) {
    StartSensor({});
    const std::vector<std::string> folders = LocalFolderCandidates(chosen, "8200");
    for (const std::string& folder : folders)
        ASSERT_EQ(mkdir((folder + ".cvd").c_str(), 0755), 0); // a folder in the archive's way
    const std::set<std::string> before = Names(chosen);
    const corvtest::RunResult run = Backup(chosen);
    EXPECT_EQ(run.exitCode, 1);
    const std::string prefix = "\r\nFailed to create " + chosen + "/V40021_FW8200_";
    ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    ASSERT_EQ(run.err.size(), prefix.size() + 13 + 5) << run.err; // time text, ".cvd\n"
    EXPECT_EQ(run.err.substr(run.err.size() - 5), ".cvd\n");
    EXPECT_EQ(Names(chosen), before) << "the local copy folder is removed again";
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam(), false));
}

TEST_P(BackupByForm, AChosenFolderThatDoesNotExistFails) {
    StartSensor({});
    const corvtest::RunResult run = Backup(chosen + "/missing");
    EXPECT_EQ(run.exitCode, 1);
    // No reason is given for this one: CorvCtl falls back to its own line.
    EXPECT_EQ(run.err, "CorvCtl: backup failed: the local copy folder could not be made\n");
    EXPECT_TRUE(ReadTree(chosen).empty());
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam(), false));
}

TEST_P(BackupByForm, ALocalCopyThatCannotBeWrittenFailsTheRunAndLeavesNothingOfIt) {
    StartSensor({});
    // Files may grow to 128 KiB at most (the 1 MiB data/big.bin cannot be
    // copied) and the write then fails instead of ending the program.
    const corvtest::RunResult run = corvtest::RunProgram(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 256; exec \"$0\" backup \"$1\"",
                    corvtest::BinPath("CorvCtl"), chosen});
    EXPECT_EQ(run.exitCode, 1);
    const std::string prefix = "\r\nFailed to open " + chosen + "/V40021_FW8200_";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    const std::string suffix = "/data/big.bin\n";
    ASSERT_GT(run.err.size(), suffix.size());
    EXPECT_EQ(run.err.substr(run.err.size() - suffix.size()), suffix) << run.err;
    EXPECT_TRUE(Snapshot(chosen).empty()) << "the run's copy folder went with it";
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam()));
}

// Backups at the same time into one folder, of one sensor and of another
// one with the same identity, all succeed with archives of their own; two in
// the same minute keep both, and restore reads the serial number from the
// second one's name.
TEST_F(BackupTest, BackupsAtOnceAndInOneMinuteAllKeepTheirArchives) {
    StartSensor({});
    // A second sensor in a device root of its own.
    corvtest::DeviceRootScope otherRoot;
    const std::string otherImage = otherRoot.CopyImage(image);
    corvtest::Emulator other;
    ASSERT_TRUE(other.Start({"--usb", "s0", "--image", otherImage})) << other.Error();
    const std::string otherDeviceRoot = otherRoot.Root();
    corvtest::EnvScope firstRoot("CORV_DEVICE_ROOT", root.Root().c_str());

    constexpr int kRuns = 5; // three of the first sensor, two of the other
    std::vector<corvtest::RunResult> runs(kRuns);
    std::vector<std::thread> threads;
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back([&, i] {
            // The other sensor is on FIFO interfaces alone: no mocked bus.
            const std::vector<std::string> env =
                i < 3 ? std::vector<std::string>{"CORV_DEVICE_ROOT=" + root.Root()}
                      : std::vector<std::string>{"-u", "UMOCKDEV_DIR",
                                                 "CORV_DEVICE_ROOT=" + otherDeviceRoot};
            std::vector<std::string> args = env;
            args.insert(args.end(), {corvtest::BinPath("CorvCtl"), "backup", chosen});
            runs[i] = corvtest::RunProgram("/usr/bin/env", args);
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::set<std::string> archives;
    for (const corvtest::RunResult& run : runs) {
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        archives.insert(PrintedArchive(run));
    }
    ASSERT_EQ(archives.size(), size_t(kRuns)) << "each run has its own archive";
    // And one more, surely in a minute one of them used.
    const corvtest::RunResult again = Backup(chosen);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    archives.insert(PrintedArchive(again));
    ASSERT_EQ(archives.size(), size_t(kRuns + 1));
    std::set<std::string> inFolder;
    for (const auto& [name, bytes] : Snapshot(chosen))
        inFolder.insert(chosen + "/" + name);
    EXPECT_EQ(inFolder, archives) << "nothing else is left in the folder";
    std::string second;
    for (const std::string& archive : archives) {
        ExpectArchiveOfImage(archive);
        if (archive.size() > 6 && archive.substr(archive.size() - 6) == "_2.cvd")
            second = archive;
    }
    ASSERT_NE(second, "") << "one name was taken twice in a minute";
    const corvtest::RunResult plan =
        corvtest::RunProgram(corvtest::BinPath("CorvCtl"), {"restore", second});
    EXPECT_EQ(plan.exitCode, 0) << plan.err;
    EXPECT_NE(plan.out.find(" of sensor " + kSerial + "; connected sensor " + kSerial + ".\n"),
              std::string::npos)
        << plan.out;
}

// ---------------------------------------------------------------------------
// Entries listed twice, a file larger than its listing, the walk's limits.

TEST_P(BackupByForm, AnEntryListedTwiceIsArchivedOnce) {
    const std::string readme = std::to_string(corvtest::ReadAll(image + "/README.txt").size());
    StartSensor({"--inject", "A:/|README.txt|1|" + readme, "--inject", "A:/|data|2", "--inject",
                 "A:/data/nested|deeper|2", "--inject", "A:/data/nested/deeper|deepest|2"});
    const corvtest::RunResult run = Backup(chosen);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectArchiveOfImage(PrintedArchive(run));
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam()));
}

TEST_P(BackupByForm, AFileLargerThanItsListingIsReadWhole) {
    // The sensor finds BOOT.LOG as boot.log, which is larger than listed.
    StartSensor({"--inject", "A:/logs|BOOT.LOG|1|3"});
    const corvtest::RunResult run = Backup(chosen);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string out = root.ScratchPath("out");
    ASSERT_EQ(PythonExtract(PrintedArchive(run), Password(), out).exitCode, 0);
    EXPECT_EQ(corvtest::ReadAll(out + "/logs/BOOT.LOG"),
              corvtest::ReadAll(image + "/logs/boot.log"));
    EXPECT_GT(corvtest::ReadAll(out + "/logs/BOOT.LOG").size(), 3u);
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam()));
}

TEST_P(BackupByForm, TheWalkStopsAtItsLimits) {
    // Folders 16 levels below the root are archived; one more level fails.
    std::string chain = image;
    for (int level = 1; level <= 17; ++level) {
        chain += "/n";
        ASSERT_EQ(mkdir(chain.c_str(), 0755), 0);
    }
    corvtest::WriteAll(chain + "/leaf.txt", "at level 17");
    const std::string level16 = "A:/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n/n";
    struct Case {
        const char* what;
        std::vector<std::string> sensor;
        ByForm message;
    };
    const Case cases[] = {
        {"folders too deep", {}, Both(level16 + "/n: folders nest deeper than 16 levels")},
        {"listing never ends",
         {"--endless-listing", "A:/data/nested"},
         Both("A:/data/nested: more than 16384 entries listed; the listing is cut off")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartSensor(c.sensor);
        // The run ends by itself: one that does not is killed (exit code
        // 137). A few seconds in a normal build, minutes under sanitizers.
        const corvtest::RunResult run = Backup(chosen, false, 300000);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.message[GetParam()] + "\n");
        EXPECT_TRUE(ReadTree(chosen).empty());
        EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam()));
        emu.Stop();
    }
    // Without the 17th level the same tree is archived.
    ASSERT_EQ(unlink((chain + "/leaf.txt").c_str()), 0);
    ASSERT_EQ(rmdir(chain.c_str()), 0);
    StartSensor({});
    const corvtest::RunResult run = Backup(chosen);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectArchiveOfImage(PrintedArchive(run));
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam()));
}

// ---------------------------------------------------------------------------
// --partial: what the sensor refuses is left out and listed, the archive of
// the rest is written under a name of its own, and the exit code still says
// that the backup is not complete.

TEST_P(BackupByForm, APartialArchiveHoldsWhatCanBeReadAndListsTheRest) {
    struct Case {
        const char* what;
        std::vector<std::string> sensor;
        std::vector<std::string> leftOut;        // CorvCtl's lines, in order
        std::map<std::string, std::string> tree; // the archive's; empty = the image's
    };
    const std::string readme = corvtest::ReadAll(image + "/README.txt");
    const std::vector<Case> cases = {
        {"nothing refused", {}, {}, {}},
        {"a name, a folder and a file refused",
         {"--inject", "A:/data|ghost.txt|1|5", "--inject", "A:/logs|gone|2", "--inject",
          "A:/|a/b|1"},
         {"A:/: listed name \"a/b\" cannot be used as a file name",
          "A:/logs/gone: Communication Error! Call to Tarn_File_CD returned GEN_FS_ERR_CD",
          "A:/data/ghost.txt: Communication Error! Call to Tarn_File_Read returned "
          "GEN_FS_ERR_READ"},
         {}},
        {"the root listing breaks off after its first entry",
         {"--error", "183:150:1"},
         {"A:/: Communication Error! Call to Tarn_File_Dir_FindNext returned "
          "GEN_ERROR_INVALID_SIZE"},
         {{"README.txt", readme}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An archive of the same minute is never replaced, by a partial
        // one or a complete one.
        const std::vector<std::string> candidates = LocalFolderCandidates(chosen, "8200");
        ASSERT_NO_FATAL_FAILURE(WriteEarlierArchives());
        std::map<std::string, std::string> before = ReadTree(chosen);
        StartSensor(c.sensor);
        const corvtest::RunResult run =
            corvtest::RunProgram(corvtest::BinPath("CorvCtl"), {"backup", "--partial", chosen});
        std::string expectedErr;
        for (const std::string& line : c.leftOut)
            expectedErr += "CorvCtl: left out: " + line + "\n";
        EXPECT_EQ(run.err, expectedErr);
        EXPECT_EQ(run.exitCode, c.leftOut.empty() ? 0 : 1);
        const std::string archive = PrintedArchive(run);
        // The complete names are taken by the earlier archives.
        const std::string tail = c.leftOut.empty() ? "_2.cvd" : "_partial.cvd";
        EXPECT_TRUE(archive == candidates[0] + tail || archive == candidates[1] + tail) << archive;
        std::map<std::string, std::string> tree = c.tree.empty() ? ArchivableTree(image) : c.tree;
        if (c.leftOut.size() == 3)
            tree["logs/gone/"] = ""; // entered never, archived as the folder it was listed as
        ExpectArchive(archive, tree);
        // Beside it exactly what was there: no archive takes the place of
        // an earlier one.
        std::map<std::string, std::string> after = ReadTree(chosen);
        const std::string name = archive.substr(chosen.size() + 1);
        ASSERT_EQ(after.erase(name), 1u);
        EXPECT_EQ(after, before);
        EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam()));
        emu.Stop();
        corvtest::RemoveTree(chosen);
        ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    }
}

// ---------------------------------------------------------------------------
// Hostile names. A folder whose name starts with "." is listed and never
// entered, whatever follows the dot. Every other name that is not one plain
// path component fails the run, named in the message; nothing is written
// anywhere, the chosen folder included.

struct NameCase {
    const char* what;
    std::string folder; // where it is listed
    std::string name;   // --inject NAME (\xHH escapes)
    const char* kind;   // "1" file, "2" folder
    ByForm message;     // "" = the run succeeds and the archive is the image's
};

ByForm Refused(const std::string& folder, const std::string& quoted) {
    return Both(folder + ": listed name " + quoted + " cannot be used as a file name");
}

const NameCase kNames[] = {
    {"dot folder", "A:/data", ".", "2", Both("")},
    {"dot-dot folder", "A:/data", "..", "2", Both("")},
    {"climbing folder after a dot", "A:/", "../outside", "2", Both("")},
    {"backslash folder after a dot", "A:/", "..\\x5Coutside", "2", Both("")},
    {"zero byte folder after a dot", "A:/data", ".x\\x00y", "2", Both("")},
    {"empty file", "A:/", "", "1", Refused("A:/", "\"\"")},
    {"empty folder name", "A:/data", "", "2", Refused("A:/data", "\"\"")},
    {"file .", "A:/", ".", "1", Refused("A:/", "\".\"")},
    {"file ..", "A:/data", "..", "1", Refused("A:/data", "\"..\"")},
    {"climbing file", "A:/data", "../outside", "1", Refused("A:/data", "\"../outside\"")},
    {"slash file", "A:/", "a/b", "1", Refused("A:/", "\"a/b\"")},
    {"slash folder", "A:/data", "a/b", "2", Refused("A:/data", "\"a/b\"")},
    {"absolute file", "A:/", "/abs", "1", Refused("A:/", "\"/abs\"")},
    {"absolute folder", "A:/data", "/abs", "2", Refused("A:/data", "\"/abs\"")},
    {"backslash file", "A:/", "..\\x5Coutside", "1", Refused("A:/", "\"..\\x5Coutside\"")},
    {"backslash folder", "A:/data", "sub\\x5Cevil", "2", Refused("A:/data", "\"sub\\x5Cevil\"")},
    {"zero byte file", "A:/data", "x\\x00y", "1", Refused("A:/data", "\"x\\x00y\"")},
    {"a file and a folder of one name", "A:/", "data", "1",
     Both("A:/: \"data\" is listed twice, as entries of different kinds")},
    // A plain name is used, but shown escaped wherever a message names it.
    {"terminal escape", "A:/", "\\x1B]2;x\\x07", "1",
     Both("A:/\\x1B]2;x\\x07: " + FileSystemStatusSentence(144, "Tarn_File_Read"))},
    // A name over the 64 bytes a listing carries never arrives: the listing
    // breaks off there, and that fails the run.
    {"name over 64 bytes", "A:/logs", std::string(65, 'L'), "1",
     Both("A:/logs: " + FileSystemStatusSentence(139, "Tarn_File_Dir_FindNext"))},
    // A plain name whose sensor path is over the 64 bytes a path may have:
    // the read is refused, and that fails the run like any unreadable file.
    {"path over 64 bytes", "A:/logs/old runs/2026", std::string(50, 'L'), "1",
     Both("A:/logs/old runs/2026/" + std::string(50, 'L') + ": " +
          FileSystemStatusSentence(150, "Tarn_File_Read"))},
};

TEST_P(BackupByForm, HostileNamesAreNeverUsedAsPaths) {
    const std::string outside = root.ScratchPath("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    const std::set<std::string> before = Names(root.Scratch());
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        StartSensor({"--inject", c.folder + "|" + c.name + "|" + c.kind + "|16"});
        const corvtest::RunResult run = Backup(chosen);
        const std::string& message = c.message[GetParam()];
        if (message.empty()) {
            ASSERT_EQ(run.exitCode, 0) << run.err;
            ExpectArchiveOfImage(PrintedArchive(run));
            ASSERT_EQ(unlink(PrintedArchive(run).c_str()), 0);
            corvtest::RemoveTree(root.ScratchPath("unzip"));
            corvtest::RemoveTree(root.ScratchPath("python"));
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, message + "\n");
        }
        // A name refused in the root's listing stops the run before any
        // listing has ended: no failure came from the sensor at all.
        EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam(), message.rfind("A:/: ", 0) != 0));
        emu.Stop();
        // Nothing was made anywhere, and the chosen folder is empty again.
        EXPECT_EQ(Names(root.Scratch()), before);
    }
}

#endif // CORV_BACKUP_SLOW

} // namespace
