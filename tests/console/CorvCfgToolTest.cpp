// CorvCfgTool as a user runs it: a real process against a real emulator
// process, compared by its whole standard output and its exit code. Each
// case runs the tool from a private copy of the install layout (bin/ beside
// tmp/), so parallel cases never share a work folder.
#include "CorvTestSupport.h"
#include "TestFiles.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] = "***********************************************************************\n"
                      "**  Corvanta Sensor Configuration Tool Usage                         **\n"
                      "**                                                                   **\n"
                      "**  CorvCfgTool [-h] [-d] [ -b val -x val -t val ]                   **\n"
                      "**                                                                   **\n"
                      "**  Specify option -h or option -d or options -b -x and -t together. **\n"
                      "**                                                                   **\n"
                      "**  -h: Displays this usage message                                  **\n"
                      "**  -d: Retrieves and displays sensor information only.              **\n"
                      "**      No configuration updates are performed.                      **\n"
                      "**  -b: Specify the new RS232 Baudrate                               **\n"
                      "**  -x: Specify weather the Extractor is On (1) or Off (0)           **\n"
                      "**  -t: Specify the default Timeout or 0 for indefinate.             **\n"
                      "**                                                                   **\n"
                      "***********************************************************************\n\n";

const std::string kInvalid = std::string("\nInvalid Usage!\n\n") + kUsage;
const char kBaudCheck[] = "\nInvalid Baudrate Specified!\nShould be one of the following values:\n"
                          "\t2400\n\t9600\n\t19200\n\t38400\n\t57600\n\t115200\n";
const char kExtractorCheck[] =
    "\nInvalid Extractor Option Specified!\nShould be either 0 (Off) or 1 (On)\n";
const char kTimeoutCheck[] =
    "\nInvalid Timeout Specified!\nShould be 0 for no timeout or a value between 1 and 65535\n";

const char kLoading[] = "Loading sensor configuration...\n";
const std::string kRt20Query = std::string(kLoading) + "Sensor 20417 connected\n"
                                                       "Device Type:     RT20\n"
                                                       "Firmware Rev:    8300\n"
                                                       "Board Rev:       RT20-1100\n"
                                                       "Policy:          P5\n"
                                                       "RS232 Baudrate:  9600\n"
                                                       "Extractor:       Off\n"
                                                       "Default Timeout: 0\n\n";

using corvtest::ReadAll;
using corvtest::Replace;
using corvtest::WriteAll;

// Copies the built tool to folder/name, executable.
std::string CopyTool(const std::string& folder) {
    const std::string to = folder + "/CorvCfgTool";
    WriteAll(to, ReadAll(corvtest::BinPath("CorvCfgTool")));
    EXPECT_EQ(chmod(to.c_str(), 0755), 0);
    return to;
}

// <scratch>/inst/bin/CorvCfgTool with <scratch>/inst/tmp beside it.
std::string InstallTool(const corvtest::DeviceRootScope& root) {
    const std::string inst = root.ScratchPath("inst");
    EXPECT_EQ(mkdir(inst.c_str(), 0755), 0);
    EXPECT_EQ(mkdir((inst + "/bin").c_str(), 0755), 0);
    EXPECT_EQ(mkdir((inst + "/tmp").c_str(), 0700), 0);
    return CopyTool(inst + "/bin");
}

const std::vector<std::string> kRt20Identity = {"--vendor",        "8110",  "--product",  "8292",
                                                "--serial-number", "20417", "--firmware", "8300"};

class ToolCase : public ::testing::Test {
protected:
    void StartSensor(const std::string& image, const std::vector<std::string>& identity,
                     const std::vector<std::string>& extra = {}) {
        image_ = root_.CopyImage(image);
        std::vector<std::string> args = corvtest::UsbSensorArgs(0);
        args.insert(args.end(), {"--image", image_});
        args.insert(args.end(), identity.begin(), identity.end());
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), formArgs_.begin(), formArgs_.end());
        ASSERT_TRUE(emu_.Start(args)) << emu_.Error();
    }
    corvtest::RunResult Run(const std::vector<std::string>& args) {
        if (tool_.empty()) {
            tool_ = InstallTool(root_);
        }
        return corvtest::RunProgram(tool_, args, 30000);
    }
    std::string WorkFolder() const { return root_.ScratchPath("inst/tmp"); }

    corvtest::DeviceRootScope root_;
    corvtest::Emulator emu_;
    std::string image_, tool_;
    std::vector<std::string> formArgs_; // the sensor's --error-form, if given
};

// The printed failures, once per error form of the sensor: the same text in both.
class ToolFailure : public ToolCase, public ::testing::WithParamInterface<corvtest::ErrorForm> {
protected:
    void SetUp() override { formArgs_ = corvtest::ErrorFormArgs(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Forms, ToolFailure, ::testing::ValuesIn(corvtest::kErrorForms),
                         [](const ::testing::TestParamInfo<corvtest::ErrorForm>& i) {
                             return std::string(corvtest::ErrorFormName(i.param));
                         });

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int exitCode;
    bool touchesSensor;
};

TEST_F(ToolCase, CommandLines) {
    StartSensor("rt20", kRt20Identity);
    const LineCase cases[] = {
        {"no arguments", {}, kInvalid, 1, false},
        {"-h", {"-h"}, kUsage, 0, false},
        {"-H", {"-H"}, kUsage, 0, false},
        {"one unknown word", {"-x"}, kInvalid, 0, false},
        {"a longer word", {"-help"}, kInvalid, 0, false},
        {"no --version, unlike CorvCtl", {"--version"}, kInvalid, 0, false},
        {"two words", {"-d", "-h"}, kInvalid, 1, false},
        {"seven words", {"-b", "9600", "-x", "1", "-t", "0", "more"}, kInvalid, 1, false},
        {"options out of order", {"-x", "1", "-b", "9600", "-t", "0"}, kInvalid, 1, false},
        {"five words", {"-b", "9600", "-x", "1", "-t"}, kInvalid, 1, false},
        {"all three checks fail",
         {"-b", "4800", "-x", "2", "-t", "-1"},
         std::string(kBaudCheck) + kExtractorCheck + kTimeoutCheck,
         1,
         false},
        {"65536 is too long a timeout",
         {"-b", "115200", "-x", "0", "-t", "65536"},
         kTimeoutCheck,
         1,
         false},
        {"text values: only the baud rate fails",
         {"-b", "fast", "-x", "on", "-t", "none"},
         kBaudCheck,
         1,
         false},
        {"baud rate with trailing text is parsed like atoi",
         {"-b", "9600baud", "-x", "1", "-t", "-65535"},
         kTimeoutCheck,
         1,
         false},
        {"numbers past the 32-bit range stay out of range, not wrapped",
         {"-b", "4294969696", "-x", "4294967297", "-t", "4294967296"},
         std::string(kBaudCheck) + kExtractorCheck + kTimeoutCheck,
         1,
         false},
        {"-d", {"-d"}, kRt20Query, 0, true},
        {"-D", {"-D"}, kRt20Query, 0, true},
    };
    for (const LineCase& c : cases) {
        const size_t before = emu_.Exchanges().size();
        const corvtest::RunResult r = Run(c.args);
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name << ": everything goes to standard output";
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        const size_t after = emu_.Exchanges().size();
        if (c.touchesSensor) {
            EXPECT_GT(after, before) << c.name;
        } else {
            EXPECT_EQ(after, before) << c.name << ": the sensor was opened";
        }
    }
    EXPECT_EQ(ReadAll(image_ + "/config/FWIni.xml"),
              ReadAll(corvtest::SourcePath("emulator/images/rt20/config/FWIni.xml")))
        << "no command line above writes";
}

TEST_F(ToolCase, SaveWithUpperCaseWordsAndTheLongestTimeout) {
    StartSensor("rt20", kRt20Identity);
    const corvtest::RunResult r = Run({"-B", "9600", "-X", "1", "-T", "65535"});
    EXPECT_EQ(r.out, kRt20Query + "Saving sensor configuration...\nConfiguration Saved!\n");
    EXPECT_EQ(r.exitCode, 0);
    const std::string settings = ReadAll(image_ + "/config/FWIni.xml");
    EXPECT_NE(settings.find("    <Baud_Rate>4</Baud_Rate>\r\n"), std::string::npos) << settings;
    const std::string policy = ReadAll(image_ + "/config/policy/P5.xml");
    EXPECT_NE(policy.find("<TemplateReturned>3</TemplateReturned>"), std::string::npos);
    EXPECT_NE(policy.find("<Opt_DefaultTimeout>65535</Opt_DefaultTimeout>"), std::string::npos);
    int resets = 0;
    for (const std::string& line : emu_.Exchanges()) {
        resets += line.find("op=194") != std::string::npos;
    }
    EXPECT_EQ(resets, 1);
}

TEST_P(ToolFailure, SaveFailureIsPrintedWithExitCodeOne) {
    StartSensor("rt20", kRt20Identity, {"--error", "177:143"});
    const std::string settings = ReadAll(image_ + "/config/FWIni.xml");
    const std::string policy = ReadAll(image_ + "/config/policy/P5.xml");
    const corvtest::RunResult r = Run({"-b", "115200", "-x", "1", "-t", "30"});
    EXPECT_EQ(r.out, kRt20Query + "Saving sensor configuration...\n"
                                  "\nError Saving Sensor Configuration!\n"
                                  "FWIni.xml File Upload Failed.\n"
                                  "The sensor was left as it was.\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu_, GetParam()));
    EXPECT_EQ(ReadAll(image_ + "/config/FWIni.xml"), settings) << "the sensor as it was";
    EXPECT_EQ(ReadAll(image_ + "/config/policy/P5.xml"), policy) << "the sensor as it was";
}

// Documents whose untouched texts would not read back as they are: the save
// refuses them before the sensor is written to. The message follows the
// heading, the exit code is 1, and the sensor keeps both files as they were.
TEST(ToolSave, RefusedDocumentIsPrintedWithExitCodeOne) {
    struct Case {
        const char* name;
        const char* file; // edited in the image
        std::string from, to;
        std::string boardRev; // as the query prints it
        std::string message;
    };
    const Case cases[] = {
        {"part number that would not read back", "config/FWIni.xml", "RT20-1100",
         "RT20-\xE9&amp;1100", "RT20-\xE9&amp;1100",
         "Error Generating FWIni.xml! IniFileParser returned: "
         "m_OEM_PartNumber would not read back unchanged"},
        {"SKU that would not read back", "config/policy/P5.xml", "RT20 100% std",
         "RT20 \xE9&amp; std", "RT20-1100",
         "Writing Temporary Policy File Failed\r\n"
         "XMLConfigSettings/VersionInfo/SKU would not read back unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        corvtest::DeviceRootScope root;
        corvtest::Emulator emu;
        const std::string image = root.CopyImage("rt20");
        const std::string path = image + "/" + c.file;
        std::string text = ReadAll(path);
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        WriteAll(path, text.replace(at, c.from.size(), c.to));
        const std::string settings = ReadAll(image + "/config/FWIni.xml");
        const std::string policy = ReadAll(image + "/config/policy/P5.xml");
        std::vector<std::string> args = {"--usb", "s0", "--image", image};
        args.insert(args.end(), kRt20Identity.begin(), kRt20Identity.end());
        ASSERT_TRUE(emu.Start(args)) << emu.Error();

        const corvtest::RunResult r =
            corvtest::RunProgram(InstallTool(root), {"-b", "115200", "-x", "1", "-t", "30"}, 30000);
        std::string query = kRt20Query;
        query.replace(query.find("RT20-1100"), 9, c.boardRev);
        EXPECT_EQ(r.out, query +
                             "Saving sensor configuration...\n"
                             "\nError Saving Sensor Configuration!\n" +
                             c.message + "\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(ReadAll(image + "/config/FWIni.xml"), settings) << "the sensor as it was";
        EXPECT_EQ(ReadAll(image + "/config/policy/P5.xml"), policy) << "the sensor as it was";
    }
}

TEST_F(ToolCase, QueryFailureStopsTheSave) {
    StartSensor("unsupported", {"--vendor", "1317", "--product", "1"});
    const corvtest::RunResult r = Run({"-b", "9600", "-x", "1", "-t", "0"});
    EXPECT_EQ(r.out, std::string(kLoading) +
                         "\nError Loading Sensor Configuration!\n"
                         "The connected device is not supported in this tool.\n");
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(ToolCase, NoSensor) {
    const corvtest::RunResult r = Run({"-d"});
    EXPECT_EQ(r.out,
              std::string(kLoading) +
                  "\nError Loading Sensor Configuration!\n"
                  "Communication Error! Call to Tarn_Open returned Unknown error code: 162\n");
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(ToolCase, OutsideABinFolderTheSharedTmpIsUsedSafely) {
    // A serial number of this process's own, so the policy copy's name in the
    // shared /tmp is not another case's.
    const int serial = 30000 + static_cast<int>(getpid() % 30000);
    image_ = root_.CopyImage("rt20");
    const std::string settingsPath = image_ + "/config/FWIni.xml";
    std::string settings = ReadAll(settingsPath);
    settings.replace(settings.find("20417"), 5, std::to_string(serial));
    WriteAll(settingsPath, settings);
    std::vector<std::string> args = corvtest::UsbSensorArgs(0);
    args.insert(args.end(), {"--image", image_, "--vendor", "8110", "--product", "8292",
                             "--serial-number", std::to_string(serial)});
    ASSERT_TRUE(emu_.Start(args)) << emu_.Error();

    const std::string copy = "/tmp/Unit_" + std::to_string(serial) + "_Policy.xml";
    const std::string victim = root_.ScratchPath("victim");
    unlink(copy.c_str());
    ASSERT_EQ(symlink(victim.c_str(), copy.c_str()), 0);

    const std::string loose = root_.ScratchPath("loose");
    ASSERT_EQ(mkdir(loose.c_str(), 0755), 0);
    const corvtest::RunResult r = corvtest::RunProgram(CopyTool(loose), {"-d"}, 30000);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Policy:          P5\n"), std::string::npos) << r.out;
    EXPECT_NE(access(victim.c_str(), F_OK), 0) << "the planted link was not followed";
    struct stat st {};
    EXPECT_NE(lstat(copy.c_str(), &st), 0) << "the policy copy is removed after the query";
    unlink(copy.c_str());
}

// The query of every sample image, with listings that count a name's
// terminating zero in its length and listings that do not, under both error
// forms (the image without a policy ends its listing with the sensor's
// "no more entries"; the text is the same in both).
struct ImageCase {
    const char* image;
    std::vector<std::string> identity;
    std::string out;
    int exitCode;
};

using ImageRow = std::tuple<ImageCase, bool, corvtest::ErrorForm>;

class ImageQuery : public ToolCase, public ::testing::WithParamInterface<ImageRow> {};

TEST_P(ImageQuery, PrintsTheSensor) {
    const ImageCase& c = std::get<0>(GetParam());
    std::vector<std::string> extra;
    if (std::get<1>(GetParam())) {
        extra.push_back("--name-nul");
    }
    formArgs_ = corvtest::ErrorFormArgs(std::get<2>(GetParam()));
    StartSensor(c.image, c.identity, extra);
    const corvtest::RunResult r = Run({"-d"});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu_, std::get<2>(GetParam()), false));
}

std::string Printout(const char* body) {
    return std::string(kLoading) + body;
}

const ImageCase kImages[] = {
    {"sk40",
     {"--vendor", "1317", "--product", "13348", "--serial-number", "40123", "--firmware", "8100"},
     Printout("Sensor 40123 connected\n"
              "Device Type:     SK40\n"
              "Firmware Rev:    8100\n"
              "Board Rev:       SK40-0007\n"
              "Policy:          V3P05\n"
              "RS232 Baudrate:  57600\n"
              "Extractor:       On\n"
              "Default Timeout: 15\n\n"),
     0},
    {"rt20", kRt20Identity, kRt20Query, 0},
    {"rt60",
     {"--vendor", "8110", "--product", "8492", "--serial-number", "60002", "--firmware", "65535"},
     Printout("Sensor 60002 connected\n"
              "Device Type:     RT60\n"
              "Firmware Rev:    65535\n"
              "Board Rev:       RT60-0412\n"
              "Policy:          P12\n"
              "RS232 Baudrate:  115200\n"
              "Extractor:       Off\n"
              "Default Timeout: 30\n\n"),
     0},
    {"v1settings",
     {"--vendor", "8110", "--product", "8292", "--serial-number", "20419", "--firmware", "8300"},
     Printout("Sensor 20419 connected\n"
              "Device Type:     RT20\n"
              "Firmware Rev:    8300\n"
              "Board Rev:       000000\n"
              "Policy:          P3\n"
              "RS232 Baudrate:  38400\n"
              "Extractor:       On\n"
              "Default Timeout: 45\n\n"),
     0},
    {"unsupported",
     {"--vendor", "1317", "--product", "13349"},
     Printout("\nError Loading Sensor Configuration!\n"
              "The connected device is not supported in this tool.\n"),
     1},
    {"nopolicy",
     {"--vendor", "8110", "--product", "8292", "--serial-number", "20418"},
     Printout("\nError Loading Sensor Configuration!\nFile Not Found!\n"),
     1},
};

INSTANTIATE_TEST_SUITE_P(Images, ImageQuery,
                         ::testing::Combine(::testing::ValuesIn(kImages), ::testing::Bool(),
                                            ::testing::ValuesIn(corvtest::kErrorForms)),
                         [](const ::testing::TestParamInfo<ImageRow>& i) {
                             return std::string(std::get<0>(i.param).image) +
                                    (std::get<1>(i.param) ? "_NameNul_" : "_") +
                                    corvtest::ErrorFormName(std::get<2>(i.param));
                         });

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.image;
}

// Interrupts of a save, delivered as real signals to a running CorvCfgTool
// while the emulator holds back the reply of one step. A step that writes or
// puts back finishes the sensor first, whole, then the tool ends by the
// signal with a line that says how it left the sensor; a step that only
// reads ends the tool at once. Either way the work folder is left empty.
struct SignalStep {
    const char* name;
    std::vector<std::string> faults;
    // The step is under way on the sensor: its request has arrived (a write
    // or deletion is seen in the image, a read by the local copy made
    // before it). Given the image folder, the work folder and the sensor.
    std::function<bool(const std::string&, const std::string&, const corvtest::Emulator&)> begun;
    const char* opcode; // the exchange whose reply is held back
    int answeredBefore; // exchanges of that opcode answered before it
    // The line on standard error, nullptr for a step that only reads.
    const char* note;
    bool saved; // the sensor ends with the new configuration, else as it was
};

const char kSettingsFile[] = "/config/FWIni.xml";
const char kPolicyFile[] = "/config/policy/P5.xml";

int CountLines(const std::vector<std::string>& lines, const std::string& needle) {
    int n = 0;
    for (const std::string& line : lines) {
        n += line.find(needle) != std::string::npos;
    }
    return n;
}

bool Changed(const std::string& image, const char* file) {
    return corvtest::Exists(image + file) &&
           ReadAll(image + file) !=
               ReadAll(corvtest::SourcePath(std::string("emulator/images/rt20") + file));
}

const char kSavedNote[] = "CorvCfgTool: interrupted: the configuration was saved: "
                          "A:/config/FWIni.xml and A:/config/policy/P5.xml were written and the "
                          "sensor restarted\n";

const SignalStep kSignalSteps[] = {
    {"PolicyReadOfTheSave",
     {"--delay", "176:3000:1:4"},
     [](const std::string&, const std::string& work, const corvtest::Emulator&) {
         return corvtest::Exists(work + "/FWIni.xml");
     },
     "op=176",
     4,
     nullptr,
     false},
    {"SettingsUpload",
     {"--delay", "177:1000:1"},
     [](const std::string& image, const std::string&, const corvtest::Emulator&) {
         return Changed(image, kSettingsFile);
     },
     "op=177",
     0,
     kSavedNote,
     true},
    {"PolicyDeletion",
     {"--delay", "181:1000:1"},
     [](const std::string& image, const std::string&, const corvtest::Emulator&) {
         return !corvtest::Exists(image + kPolicyFile);
     },
     "op=181",
     0,
     kSavedNote,
     true},
    {"PolicyUpload",
     {"--delay", "177:1000:1:1"},
     [](const std::string& image, const std::string&, const corvtest::Emulator&) {
         return Changed(image, kPolicyFile);
     },
     "op=177",
     1,
     kSavedNote,
     true},
    // The policy upload is refused; the policy that the put-back writes is
    // seen again while its reply is held back.
    {"PuttingBack",
     {"--error", "177:143:1:1", "--delay", "177:1000:1:2"},
     [](const std::string& image, const std::string&, const corvtest::Emulator& emu) {
         return CountLines(emu.Exchanges(), "op=181") == 1 &&
                corvtest::Exists(image + kPolicyFile) && !Changed(image, kPolicyFile);
     },
     "op=177",
     2,
     "CorvCfgTool: interrupted: the save failed; A:/config/policy/P5.xml and "
     "A:/config/FWIni.xml were put back as they were read; the sensor is as it was\n",
     false},
};

using SignalRow = std::tuple<SignalStep, int>;

class SaveSignal : public ToolCase, public ::testing::WithParamInterface<SignalRow> {};

// Starts program with args, its standard output and error into files.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& out, const std::string& err) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// The exit status as a shell reports it (128 + N for a death by signal N);
// -1 when it has not ended within timeoutMs (it is killed then).
int WaitFor(pid_t pid, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// The line ends of the image's files as a save writes them.
std::string CrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

TEST_P(SaveSignal, TheSensorIsWholeAndTheWorkFolderEmpty) {
    const SignalStep& step = std::get<0>(GetParam());
    const int signal = std::get<1>(GetParam());
    StartSensor("rt20", kRt20Identity, step.faults);
    const std::string settings = ReadAll(image_ + kSettingsFile);
    const std::string policy = ReadAll(image_ + kPolicyFile);
    tool_ = InstallTool(root_);
    const std::string out = root_.ScratchPath("tool.out");
    const std::string err = root_.ScratchPath("tool.err");
    const pid_t pid = Spawn(tool_, {"-b", "115200", "-x", "1", "-t", "30"}, out, err);
    ASSERT_GT(pid, 0);

    bool begun = false;
    for (int waited = 0; !begun && waited < 15000; waited += 2) {
        begun = step.begun(image_, WorkFolder(), emu_);
        if (!begun) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    const int answered = CountLines(emu_.Exchanges(), step.opcode);
    const auto signalled = std::chrono::steady_clock::now();
    kill(pid, signal);
    // A second interrupt while a step is held cuts nothing short.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, signal);
    const int exitCode = WaitFor(pid, 20000);
    const auto took = std::chrono::steady_clock::now() - signalled;
    ASSERT_TRUE(begun) << "the step never began";
    // The FIFO sensor logs an exchange when its reply goes out; the mocked
    // bus logs it when the request arrives, whatever the delay.
    if (!corvtest::LibusbRoute()) {
        EXPECT_EQ(answered, step.answeredBefore)
            << "the held-back reply had not come when the signal went";
    }

    EXPECT_EQ(exitCode, 128 + signal);
    EXPECT_EQ(ReadAll(out), kRt20Query + "Saving sensor configuration...\n");
    EXPECT_EQ(ReadAll(err), step.note ? step.note : "CorvCfgTool: interrupted\n");
    if (step.saved) {
        std::string newSettings = Replace(settings, "<Baud_Rate>4<", "<Baud_Rate>48<");
        std::string newPolicy =
            Replace(Replace(policy, "<TemplateReturned>0<", "<TemplateReturned>3<"),
                    "<Opt_DefaultTimeout>0<", "<Opt_DefaultTimeout>30<");
        EXPECT_EQ(ReadAll(image_ + kSettingsFile), CrLf(newSettings));
        EXPECT_EQ(ReadAll(image_ + kPolicyFile), CrLf(newPolicy));
        EXPECT_EQ(CountLines(emu_.Exchanges(), "op=194"), 1) << "restarted";
    } else {
        EXPECT_EQ(ReadAll(image_ + kSettingsFile), settings) << "the sensor as it was";
        EXPECT_EQ(ReadAll(image_ + kPolicyFile), policy) << "the sensor as it was";
        EXPECT_EQ(CountLines(emu_.Exchanges(), "op=194"), 0);
    }
    if (!step.note) {
        EXPECT_LT(took, std::chrono::milliseconds(2000)) << "a read is not waited for";
    }
    EXPECT_TRUE(corvtest::ReadTree(WorkFolder()).empty()) << "the work folder";
}

INSTANTIATE_TEST_SUITE_P(Steps, SaveSignal,
                         ::testing::Combine(::testing::ValuesIn(kSignalSteps),
                                            ::testing::Values(SIGINT, SIGTERM, SIGHUP)),
                         [](const ::testing::TestParamInfo<SignalRow>& i) {
                             const int s = std::get<1>(i.param);
                             return std::string(std::get<0>(i.param).name) + (s == SIGINT ? "_INT"
                                                                              : s == SIGTERM
                                                                                  ? "_TERM"
                                                                                  : "_HUP");
                         });

void PrintTo(const SignalStep& s, std::ostream* os) {
    *os << s.name;
}

} // namespace
