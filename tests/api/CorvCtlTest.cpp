// CorvCtl end to end: the program against the emulated sensor, checked by
// its output, its exit code and the sensor's files on the host.
#include "CorvTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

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
