// CorvCtl backup against the emulated sensor, the archive read back by the
// outside readers.
#include "CorvTestSupport.h"
#include "OutsideReaders.h"
#include "StatusText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <set>
#include <tuple>

namespace {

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

// Every path below root, for "was anything made outside" checks.
std::set<std::string> Names(const std::string& root) {
    std::set<std::string> names;
    for (const auto& entry : ReadTree(root))
        names.insert(entry.first);
    return names;
}

class BackupTest : public testing::Test {
protected:
    void SetUp() override {
        image = root.CopyImage("archive");
        ASSERT_FALSE(image.empty());
        ASSERT_EQ(mkdir((image + "/data/empty folder").c_str(), 0755), 0);
        WriteFile(image + "/data/big.bin", TestBytes(1 << 20, 9, false));
        chosen = root.ScratchPath("chosen");
        ASSERT_EQ(mkdir(chosen.c_str(), 0755), 0);
    }

    void StartSensor(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--usb", "s0", "--image", image};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), formArgs.begin(), formArgs.end());
        ASSERT_TRUE(emu.Start(args)) << emu.Error();
    }

    corvtest::RunResult Backup(const std::string& folder) {
        return corvtest::RunProgram(corvtest::BinPath("CorvCtl"), {"backup", folder});
    }

    // Checks the archive with both readers against the image.
    void ExpectArchiveOfImage(const std::string& archive) {
        const std::map<std::string, std::string> expected = ArchivableTree(image);
        std::map<std::string, ZipEntryInfo> listing;
        for (const auto& [path, content] : expected)
            listing[path] = path.back() == '/' ? ZipEntryInfo{false, 0, 0}
                                               : ZipEntryInfo{true, 8, long(content.size())};
        EXPECT_EQ(PythonList(archive), listing);
        const RunResult test = UnzipTest(archive, Password());
        EXPECT_EQ(test.exitCode, 0) << test.output;
        const std::string viaUnzip = root.ScratchPath("unzip");
        ASSERT_EQ(UnzipExtract(archive, Password(), viaUnzip).exitCode, 0);
        EXPECT_EQ(ReadTree(viaUnzip), expected);
        const std::string viaPython = root.ScratchPath("python");
        const RunResult py = PythonExtract(archive, Password(), viaPython);
        ASSERT_EQ(py.exitCode, 0) << py.output;
        EXPECT_EQ(ReadTree(viaPython), expected);
    }

    // The failures of the sensor came in `form`.
    void ExpectForm(corvtest::ErrorForm form) {
        int failures = 0;
        EXPECT_EQ(corvtest::AnswerOutsideForm(emu, form, &failures), "");
        EXPECT_GT(failures, 0);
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
    const std::string archive = run.out.substr(0, run.out.size() - 1);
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
    ExpectForm(form);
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
        std::string message;
    };
    const std::vector<Case> cases = {
        {"firmware 8190",
         {"--firmware", "8190"},
         "Incompatible firmware for backing up file system!"},
        {"configuration not read",
         {"--error", "73:150"},
         FileSystemStatusSentence(150, "Tarn_Get_Config")},
        {"settings document not read",
         {"--error", "176:144:1"},
         FileSystemStatusSentence(144, "Tarn_File_Read")},
        {"no sensor", {}, FileSystemStatusSentence(162, "Tarn_Open")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.sensor.empty())
            StartSensor(c.sensor);
        const corvtest::RunResult run = Backup(chosen);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message + "\n");
        EXPECT_TRUE(ReadTree(chosen).empty());
        if (!c.sensor.empty() && c.sensor[0] == "--error")
            ExpectForm(GetParam());
        emu.Stop();
    }
}

TEST_F(BackupTest, FirmwareAtTheLimitProceeds) {
    StartSensor({"--firmware", "8191"});
    EXPECT_EQ(Backup(chosen).exitCode, 0);
}

// Both names the run can pick (this minute and the next).
std::vector<std::string> LocalFolderCandidates(const std::string& chosen, const char* firmware) {
    const std::time_t now = std::time(nullptr);
    return {chosen + "/V" + kSerial + "_FW" + firmware + "_" + TimeText(now),
            chosen + "/V" + kSerial + "_FW" + firmware + "_" + TimeText(now + 60)};
}

TEST_F(BackupTest, AnExistingLocalCopyFolderIsReusedAndItsCopiesOverwritten) {
    StartSensor({});
    for (const std::string& folder : LocalFolderCandidates(chosen, "8200")) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((folder + "/config").c_str(), 0755), 0);
        WriteFile(folder + "/config/FWIni.xml", "stale copy");
        WriteFile(folder + "/left over.txt", "from an earlier run");
    }
    const corvtest::RunResult run = Backup(chosen);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string archive = run.out.substr(0, run.out.size() - 1);
    ExpectArchiveOfImage(archive); // sensor content, nothing of the stale folder
    struct stat st;
    EXPECT_NE(stat(archive.substr(0, archive.size() - 4).c_str(), &st), 0)
        << "the reused folder is removed with everything in it";
}

TEST_F(BackupTest, AnArchiveThatCannotBeCreatedIsReported) {
    StartSensor({});
    std::vector<std::string> folders = LocalFolderCandidates(chosen, "8200");
    for (const std::string& folder : folders)
        ASSERT_EQ(mkdir((folder + ".cvd").c_str(), 0755), 0); // a folder in the archive's way
    const corvtest::RunResult run = Backup(chosen);
    EXPECT_EQ(run.exitCode, 1);
    const std::string prefix = "\r\nFailed to create " + chosen + "/V40021_FW8200_";
    ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    ASSERT_EQ(run.err.size(), prefix.size() + 13 + 5) << run.err; // time text, ".cvd\n"
    EXPECT_EQ(run.err.substr(run.err.size() - 5), ".cvd\n");
    std::string archive = run.err.substr(std::string("\r\nFailed to create ").size());
    archive.pop_back();
    struct stat st;
    const std::string localFolder = archive.substr(0, archive.size() - 4);
    EXPECT_EQ(stat(localFolder.c_str(), &st), 0) << "the local copy folder stays";
}

TEST_F(BackupTest, AChosenFolderThatDoesNotExistFails) {
    StartSensor({});
    const corvtest::RunResult run = Backup(chosen + "/missing");
    EXPECT_EQ(run.exitCode, 1);
    // No reason is given for this one: CorvCtl falls back to its own line.
    EXPECT_EQ(run.err, "CorvCtl: backup failed: the local copy folder could not be made\n");
    EXPECT_TRUE(ReadTree(chosen).empty());
}

TEST_F(BackupTest, ALocalCopyThatCannotBeWrittenFailsTheRunAndKeepsTheCopies) {
    StartSensor({});
    // A folder where the local copy of the top-level README.txt must go.
    const std::vector<std::string> folders = LocalFolderCandidates(chosen, "8200");
    for (const std::string& folder : folders) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((folder + "/README.txt").c_str(), 0755), 0);
    }
    const corvtest::RunResult run = Backup(chosen);
    EXPECT_EQ(run.exitCode, 1);
    std::string used;
    for (const std::string& folder : folders)
        if (run.err == "\r\nFailed to open " + folder + "/README.txt\n")
            used = folder;
    ASSERT_NE(used, "") << run.err;
    struct stat st;
    EXPECT_EQ(stat((used + ".cvd").c_str(), &st), 0) << "the partial archive stays";
    EXPECT_EQ(stat((used + "/README.txt").c_str(), &st), 0) << "the local copy folder stays";
}

TEST_P(BackupByForm, AFileReadFailureAtTheTopFailsTheRunAndKeepsTheCopies) {
    // Listed on drive A: but not there: its read fails with "no such file".
    StartSensor({"--inject", "A:/|ghost.txt|1|5"});
    const corvtest::RunResult run = Backup(chosen);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, FileSystemStatusSentence(144, "Tarn_File_Read") + "\n");
    // The partial archive and the local copy folder stay for inspection.
    std::set<std::string> top;
    for (const std::string& name : Names(chosen))
        top.insert(name.find('/') == std::string::npos ? name : name.substr(0, name.find('/') + 1));
    ASSERT_EQ(top.size(), 2u);
    const std::string archive = *top.begin(); // ".cvd" sorts before "/"
    ASSERT_EQ(archive.substr(archive.size() - 4), ".cvd");
    EXPECT_EQ(*top.rbegin(), archive.substr(0, archive.size() - 4) + "/");
    ExpectForm(GetParam());
}

TEST_P(BackupByForm, HostileListingNamesLeaveNothingOutsideAndNoEntry) {
    const std::string outside = root.ScratchPath("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    std::vector<std::string> args;
    for (const std::string folder : {"A:/", "A:/data"}) {
        for (const std::string name : {"..", "../outside", "..\\x5Coutside", "a/b", "/abs", ".",
                                       "x\\x00y", "sub\\x5Cevil"}) {
            for (const char* kind : {"1", "2"}) {
                args.push_back("--inject");
                args.push_back(folder + "|" + name + "|" + kind + "|16");
            }
        }
        args.push_back("--inject");
        args.push_back(folder + "||1|16"); // empty name
    }
    // Last in A:/logs: a name over the listing's 64 bytes, and a file that
    // is larger than its listing says (the name matches boot.log without
    // case): its read is refused instead of overrunning the buffer.
    args.insert(args.end(), {"--inject", "A:/logs|BOOT.LOG|1|3", "--inject",
                             "A:/logs|" + std::string(70, 'L') + "|1|16"});
    StartSensor(args);
    std::set<std::string> before = Names(root.Scratch());

    const corvtest::RunResult run = Backup(chosen);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string archive = run.out.substr(0, run.out.size() - 1);
    for (const auto& [name, info] : PythonList(archive)) {
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
        EXPECT_NE(name[0], '/') << name;
        EXPECT_EQ(name.find('\\'), std::string::npos) << name;
        EXPECT_NE(name, "logs/BOOT.LOG");
    }
    // Nothing was made anywhere but in the chosen folder, which now holds
    // only the archive.
    std::set<std::string> after;
    for (const std::string& name : Names(root.Scratch()))
        if (name.rfind("chosen/", 0) != 0)
            after.insert(name);
    before.erase("chosen/");
    EXPECT_EQ(after, before);
    EXPECT_EQ(Names(chosen).size(), 1u);
    ExpectArchiveOfImage(archive);
    ExpectForm(GetParam());
}

} // namespace
