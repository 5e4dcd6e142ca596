// CorvCtl end to end: the program against the emulated sensor, checked by
// its output, its exit code and the sensor's files on the host.
#include "ArchiveWriter.h"
#include "CorvTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using corvtest::ReadAll;
using corvtest::WriteAll;

class CorvCtlTest : public ::testing::Test {
protected:
    void StartSensor(const std::vector<std::string>& extra = {}) {
        m_Image = m_Root.CopyImage("sample");
        std::vector<std::string> args = corvtest::UsbSensorArgs(0);
        args.insert(args.end(), {"--image", m_Image, "--serial-number", "4711"});
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), m_FormArgs.begin(), m_FormArgs.end());
        ASSERT_TRUE(m_Emu.Start(args)) << m_Emu.Error();
    }
    corvtest::RunResult Ctl(const std::vector<std::string>& args) {
        return corvtest::RunProgram(corvtest::BinPath("CorvCtl"), args, 30000);
    }
    corvtest::DeviceRootScope m_Root;
    corvtest::Emulator m_Emu;
    std::string m_Image;
    std::vector<std::string> m_FormArgs; // the sensor's --error-form, if given
};

// The cases that go through the sensor's failures (the end of every listing
// among them), once per error form: the same output in both.
class CorvCtlByForm : public CorvCtlTest,
                      public ::testing::WithParamInterface<corvtest::ErrorForm> {
protected:
    void SetUp() override { m_FormArgs = corvtest::ErrorFormArgs(GetParam()); }
    void TearDown() override { EXPECT_TRUE(corvtest::FailuresAnsweredIn(m_Emu, GetParam())); }
};

INSTANTIATE_TEST_SUITE_P(Forms, CorvCtlByForm, ::testing::ValuesIn(corvtest::kErrorForms),
                         [](const ::testing::TestParamInfo<corvtest::ErrorForm>& i) {
                             return std::string(corvtest::ErrorFormName(i.param));
                         });

} // namespace

TEST_F(CorvCtlTest, InfoPrintsTheIdentityFields) {
    StartSensor({"--vendor", "8110", "--product", "8492", "--firmware", "1040"});
    const corvtest::RunResult r = Ctl({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Device Type:     RT60\n"
                     "Vendor ID:       1fae\n"
                     "Product ID:      212c\n"
                     "Serial Number:   4711\n"
                     "Firmware Rev:    1040\n");
    EXPECT_EQ(r.err, "");
}

// ls -R shows exactly the host tree behind the sensor, with kinds and sizes;
// every listing ends on the sensor's "no more entries".
TEST_P(CorvCtlByForm, RecursiveListingShowsTheWholeTree) {
    StartSensor();
    std::set<std::string> expected;
    for (const auto& e : fs::recursive_directory_iterator(m_Image)) {
        const std::string rel = fs::relative(e.path(), m_Image).generic_string();
        char line[512];
        if (e.is_directory()) {
            std::snprintf(line, sizeof line, "d %10u A:/%s", 0u, rel.c_str());
        } else {
            std::snprintf(line, sizeof line, "f %10u A:/%s", static_cast<unsigned>(e.file_size()),
                          rel.c_str());
        }
        expected.insert(line);
    }
    const corvtest::RunResult r = Ctl({"ls", "-R"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> listed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        listed.insert(line);
    }
    EXPECT_EQ(listed, expected);

    const corvtest::RunResult top = Ctl({"ls", "A:/config/policy"});
    ASSERT_EQ(top.exitCode, 0) << top.err;
    EXPECT_NE(top.out.find(" A:/config/policy/P5.xml\n"), std::string::npos) << top.out;
    EXPECT_EQ(top.out.find("calibration"), std::string::npos)
        << "ls without -R stays in its folder";
}

TEST_F(CorvCtlTest, GetPutAndRmMoveFilesBothWays) {
    StartSensor();
    const std::string local = m_Root.ScratchPath("FWIni.copy");
    corvtest::RunResult r = Ctl({"get", "A:/config/FWIni.xml", local});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(local), ReadAll(m_Image + "/config/FWIni.xml"));

    r = Ctl({"get", "A:/version.txt", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, ReadAll(m_Image + "/version.txt"));

    const std::string upload = m_Root.ScratchPath("up.bin");
    WriteAll(upload, std::string("line one\r\nline\0two\n", 19));
    r = Ctl({"put", upload, "A:/logs/up.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(m_Image + "/logs/up.bin"), ReadAll(upload));

    r = Ctl({"rm", "A:/logs/up.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(m_Image + "/logs/up.bin"));
}

TEST_F(CorvCtlTest, ResetRestartsTheSensor) {
    StartSensor({"--restart-ms", "200"});
    const corvtest::RunResult r = Ctl({"reset"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int resets = 0;
    for (const std::string& line : m_Emu.Exchanges()) {
        resets += corvtest::LogField(line, "op") == "194";
    }
    EXPECT_EQ(resets, 1);
}

// Listed names come from the sensor: control bytes are not echoed to the
// terminal, and a name that is not a plain name is not descended into.
TEST_P(CorvCtlByForm, ListingTreatsSensorNamesAsUntrusted) {
    StartSensor({"--inject", "A:/logs|bad\\x1b[2Jname|1|5", "--inject", "A:/logs|../config|2",
                 "--inject", "A:/logs|a/b|2"});
    const corvtest::RunResult r = Ctl({"ls", "-R", "A:/logs"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.out.find("f          5 A:/logs/bad?[2Jname\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("d          0 A:/logs/../config\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FWIni"), std::string::npos) << "descended through a '..' name";
    int cds = 0;
    for (const std::string& line : m_Emu.Exchanges()) {
        cds += corvtest::LogField(line, "op") == "178";
    }
    EXPECT_EQ(cds, 1);
}

TEST_P(CorvCtlByForm, FailuresNameTheCallAndTheStatus) {
    StartSensor({"--error", "73:170"});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"info"}, 1, "CorvCtl: the sensor refused it (Tarn_Get_Config: status 170)\n"},
        {{"--index", "1", "info"},
         3,
         "CorvCtl: no sensor at index 1: 1 found (see CorvCtl list)\n"},
        {{"get", "A:/no/such/file", m_Root.ScratchPath("x")},
         1,
         "CorvCtl: A:/no/such/file: no such file on the sensor (Tarn_File_Read: "
         "GEN_FS_ERR_READ, 144)\n"},
        {{"get", "A:/" + std::string(61, 'n')},
         1,
         "CorvCtl: A:/" + std::string(61, 'n') +
             ": too large for the sensor, or a name longer than 63 bytes (Tarn_File_Read: "
             "GEN_ERROR_INVALID_SIZE, 150)\n"},
        {{"ls", "A:/nowhere"},
         1,
         "CorvCtl: A:/nowhere: no such folder on the sensor (Tarn_File_CD: GEN_FS_ERR_CD, 140)\n"},
        {{"put", m_Root.ScratchPath("missing"), "A:/x"},
         1,
         "CorvCtl: cannot read " + m_Root.ScratchPath("missing") + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const corvtest::RunResult r = Ctl(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(m_Root.ScratchPath("x"))) << "a failed get left a local file";
}

TEST_F(CorvCtlTest, BadCommandLinesExitWithUsage) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frob"},
                                               {"--index"},
                                               {"--index", "x", "info"},
                                               {"--bogus", "info"},
                                               {"get"},
                                               // No local name, and none that can
                                               // be taken from the sensor path.
                                               {"get", "A:/"},
                                               {"get", "A:/config/.."},
                                               {"put", "a"},
                                               {"rm", "a", "b"},
                                               {"ls", "-R", "a", "b"},
                                               {"info", "extra"}}) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        const corvtest::RunResult r = Ctl(args);
        EXPECT_EQ(r.exitCode, 2);
        // One line that says what is wrong, and where the help is.
        EXPECT_EQ(r.err.rfind("CorvCtl: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'),
                  r.err.size() - std::string("Try 'CorvCtl --help'.\n").size() - 1)
            << r.err;
        EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), "Try 'CorvCtl --help'.\n");
        EXPECT_EQ(r.out, "");
    }
    const corvtest::RunResult help = Ctl({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("ls [-R] [PATH]"), std::string::npos);
}

// Results that cannot be written (a full disk) fail every command that has
// results, whatever it did before; an archive already written stays.
TEST_F(CorvCtlTest, ResultsThatCannotBeWrittenFailTheCommand) {
    StartSensor();
    const std::string folder = m_Root.ScratchPath("archives");
    fs::create_directories(folder);
    const corvtest::RunResult made = Ctl({"backup", folder});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string archive = made.out.substr(0, made.out.size() - 1);
    const std::vector<std::vector<std::string>> commands = {
        {"info"},
        {"--json", "info"},
        {"list"},
        {"--json", "list"},
        {"ls", "-R"},
        {"--json", "ls"},
        {"get", "A:/version.txt", "-"},
        {"--help"},
        {"--version"},
        {"backup", folder},
        {"restore", archive},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > /dev/full",
                                          corvtest::BinPath("CorvCtl")};
        shell.insert(shell.end(), args.begin(), args.end());
        const corvtest::RunResult r = corvtest::RunProgram("/bin/sh", shell, 30000);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("CorvCtl: the results could not be written to standard output\n"),
                  std::string::npos)
            << r.err;
    }
    // The archive of the backup whose path could not be printed is complete.
    size_t archives = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        ++archives;
        EXPECT_EQ(e.path().extension(), ".cvd") << e.path();
    }
    EXPECT_EQ(archives, 2u);
}

// put looks at the local file before it reads any of it: only a regular file
// of at most one write (1 MiB) is sent; anything else is refused with its
// reason, without reading it whole (the runs have 1 GiB of address space,
// or in a sanitizer build allocations of at most 1 GiB) and without touching
// the sensor.
TEST_F(CorvCtlTest, PutSendsOnlyARegularFileOfOneWrite) {
    StartSensor();
    const std::string sparse = m_Root.ScratchPath("sparse.bin");
    const std::string fifo = m_Root.ScratchPath("fifo");
    const std::string over = m_Root.ScratchPath("over.bin");
    const std::string most = m_Root.ScratchPath("most.bin");
    WriteAll(sparse, "");
    ASSERT_EQ(truncate(sparse.c_str(), 3LL << 30), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    WriteAll(over, std::string(0x100001, 'o'));
    WriteAll(most, std::string(0x100000, 'm'));
    struct Case {
        std::string local;
        int exitCode;
        std::string err;
    };
    const auto notRegular = [](const std::string& p) {
        return "CorvCtl: " + p + " is not a regular file; put sends the bytes of a regular file\n";
    };
    const auto tooLarge = [](const std::string& p, const char* size) {
        return "CorvCtl: " + p + " has " + size + " bytes; a sensor file holds at most 1048576\n";
    };
    const std::vector<Case> cases = {
        {"/dev/zero", 1, notRegular("/dev/zero")},
        {fifo, 1, notRegular(fifo)},
        {m_Root.Scratch(), 1, notRegular(m_Root.Scratch())},
        {sparse, 1, tooLarge(sparse, "3221225472")},
        {over, 1, tooLarge(over, "1048577")},
        {most, 0, ""},
    };
#ifdef CORV_TEST_SANITIZED
    const std::string memoryLimit =
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=1024\"; "
        "export ASAN_OPTIONS; ";
#else
    const std::string memoryLimit = "ulimit -v 1048576; ";
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        const corvtest::RunResult r =
            corvtest::RunProgram("/bin/sh",
                                 {"-c", memoryLimit + "exec \"$0\" put \"$1\" A:/logs/put.bin",
                                  corvtest::BinPath("CorvCtl"), c.local},
                                 30000);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.err);
    }
    int writes = 0;
    for (const std::string& line : m_Emu.Exchanges()) {
        writes += corvtest::LogField(line, "op") == "177";
    }
    EXPECT_EQ(writes, 1) << "only the file of one write was sent";
    EXPECT_EQ(ReadAll(m_Image + "/logs/put.bin"), std::string(0x100000, 'm'));
}

// A listing the sensor never ends is cut off at the limit, and that fails
// the command with the folder and the limit named: no success with rows
// missing, with or without -R and --json, nor a restore planned from a part
// of the tree. (The route's own tables do not repeat it: 100000 exchanges.)
TEST_F(CorvCtlTest, AListingCutOffAtTheLimitFails) {
    StartSensor({"--endless-listing", "A:/logs"});
    const std::string archive = m_Root.ScratchPath("V1234_FW8200_20250101_0000.cvd");
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(archive, std::string(CORV_TEST_ARCHIVE_WORD) + "1234"));
    WriteAll(m_Root.ScratchPath("version"), "restored\n");
    ASSERT_TRUE(writer.AddFile("version.txt", m_Root.ScratchPath("version")));
    ASSERT_TRUE(writer.Close());
    const std::string line = "CorvCtl: A:/logs: the listing was cut off at 100000 entries, the "
                             "most a folder's listing is read to; the sensor did not end it\n";
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"ls", "A:/logs"}, {"--json", "ls", "-R"}, {"restore", "--apply", archive}}) {
        SCOPED_TRACE(args[1]);
        const corvtest::RunResult r = Ctl(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, line);
        if (args[0] != "ls") {
            EXPECT_EQ(r.out.find("entries"), std::string::npos) << "no document of a part";
            EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
        }
    }
    EXPECT_EQ(ReadAll(m_Image + "/version.txt"),
              ReadAll(corvtest::SourcePath("emulator/images/sample/version.txt")));
}
