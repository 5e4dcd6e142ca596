// CorvCtl and real interrupts: SIGINT, SIGTERM and SIGHUP sent to a running
// CorvCtl while a step reads (it ends at once) or changes the sensor (the
// step finishes first), each ending with the signal's own status.
#include "ArchiveWriter.h"
#include "CorvTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using corvtest::ReadAll;
using corvtest::WriteAll;

int MsSince(Clock::time_point start) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Polls until done() or timeoutMs passed.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto start = Clock::now();
    while (!done()) {
        if (MsSince(start) > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A CorvCtl run in the background, its output in files.
class Running {
public:
    Running(const std::vector<std::string>& args, const std::string& scratch)
        : m_Out(scratch + "/ctl.out"), m_Err(scratch + "/ctl.err") {
        const std::string program = corvtest::BinPath("CorvCtl");
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        m_Pid = fork();
        if (m_Pid == 0) {
            const int out = open(m_Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(m_Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }
    ~Running() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    void Signal(int signal) const { kill(m_Pid, signal); }
    // The shell's status: the exit code, or 128 + the signal that ended it;
    // -1 when it is still running after timeoutMs.
    int Wait(int timeoutMs) {
        int status = 0;
        if (!WaitFor([&] { return waitpid(m_Pid, &status, WNOHANG) == m_Pid; }, timeoutMs))
            return -1;
        m_Pid = -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    std::string Out() const { return ReadAll(m_Out); }
    std::string Err() const { return ReadAll(m_Err); }

private:
    pid_t m_Pid = -1;
    std::string m_Out, m_Err;
};

int CountOps(const std::vector<std::string>& exchanges, const std::string& op) {
    int n = 0;
    for (const std::string& line : exchanges)
        n += corvtest::LogField(line, "op") == op;
    return n;
}

// How long the emulator makes a step that changes the sensor: long enough
// that the signal surely arrives while the step is held. The sensor changes
// its files first and answers at the end of it.
constexpr int kHeldMs = 1500;

// One step with its signal; the sensor's image and the chosen folder are the
// fixture's.
struct Step {
    const char* name;
    std::vector<std::string> sensor; // emulator options
    std::vector<std::string> args;   // CorvCtl's ({image}, {local}, {folder} replaced)
    const char* begun;               // what shows the step is under way (see Begun)
    bool held;                       // changes the sensor: finished before the end
    std::string note;                // the end of "CorvCtl: interrupted...\n"
};

class CorvCtlInterrupt : public ::testing::TestWithParam<std::tuple<Step, int>> {
protected:
    void SetUp() override {
        m_Image = m_Root.CopyImage("sample");
        m_Local = m_Root.ScratchPath("up.bin");
        WriteAll(m_Local, std::string(4000, 'u'));
        m_Folder = m_Root.ScratchPath("chosen");
        fs::create_directories(m_Folder);
        ArchiveWriter archive;
        ASSERT_TRUE(archive.Create(m_Root.ScratchPath("V1234_FW8200_20250101_0000.cvd"),
                                   std::string(CORV_TEST_ARCHIVE_WORD) + "1234"));
        WriteAll(m_Root.ScratchPath("one"), "restored one\n");
        WriteAll(m_Root.ScratchPath("two"), "restored two\n");
        ASSERT_TRUE(archive.AddFile("version.txt", m_Root.ScratchPath("one")));
        ASSERT_TRUE(archive.AddFile("logs/new.txt", m_Root.ScratchPath("two")));
        ASSERT_TRUE(archive.Close());
        m_Archive = archive.Path();
    }
    std::string Fill(const std::string& text) const {
        if (text == "{local}")
            return m_Local;
        if (text == "{folder}")
            return m_Folder;
        if (text == "{archive}")
            return m_Archive;
        return text;
    }
    // Whether the step has reached the point where the signal goes in.
    bool Begun(const std::string& what) const {
        if (what == "copy") {
            // The backup's temporary archive and a local copy are there.
            bool part = false, copy = false;
            for (const auto& e : fs::directory_iterator(m_Folder)) {
                const std::string name = e.path().filename().string();
                part = part || name.find(".cvd.part-") != std::string::npos;
                copy = copy || (e.is_directory() && fs::exists(e.path() / "config/FWIni.xml"));
            }
            return part && copy;
        }
        if (what == "written")
            return ReadAll(m_Image + "/logs/up.bin") == ReadAll(m_Local);
        if (what == "deleted")
            return !fs::exists(m_Image + "/logs/boot.log");
        if (what == "restored")
            return ReadAll(m_Image + "/version.txt") == "restored one\n";
        return fs::exists(m_Emu.LogPath()) && !m_Emu.Exchanges().empty();
    }
    corvtest::DeviceRootScope m_Root;
    corvtest::Emulator m_Emu;
    std::string m_Image, m_Local, m_Folder, m_Archive;
};

const Step kSteps[] = {
    // Reading steps: every file read is slowed, so each is under way long.
    {"GetReading", {"--delay", "176:3000"}, {"get", "A:/version.txt", "-"}, "", false, ""},
    {"BackupMidWalk", {"--delay", "176:150"}, {"backup", "{folder}"}, "copy", false, ""},
    // Steps that change the sensor: the write or deletion is made at once
    // and answered kHeldMs later.
    {"Put",
     {"--delay", "177:1500"},
     {"put", "{local}", "A:/logs/up.bin"},
     "written",
     true,
     ": A:/logs/up.bin was written whole from {local}"},
    {"Rm",
     {"--delay", "181:1500"},
     {"rm", "A:/logs/boot.log"},
     "deleted",
     true,
     ": A:/logs/boot.log was deleted"},
    {"RestoreApplyMidFile",
     {"--delay", "177:1500"},
     {"restore", "--apply", "{archive}"},
     "restored",
     true,
     ": A:/version.txt was written and read back; nothing after it"},
};

void PrintTo(const Step& step, std::ostream* os) {
    *os << step.name;
}

std::string SignalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

} // namespace

TEST_P(CorvCtlInterrupt, EndsWithTheSignalsStatusAndLeavesNothingHalfDone) {
    const auto& [step, signal] = GetParam();
    std::vector<std::string> sensor = corvtest::UsbSensorArgs(0);
    sensor.insert(sensor.end(), {"--image", m_Image});
    sensor.insert(sensor.end(), step.sensor.begin(), step.sensor.end());
    ASSERT_TRUE(m_Emu.Start(sensor)) << m_Emu.Error();
    const std::map<std::string, std::string> before = corvtest::ReadTree(m_Image);
    std::vector<std::string> args;
    for (const std::string& a : step.args)
        args.push_back(Fill(a));
    Running ctl(args, m_Root.Scratch());
    if (*step.begun) {
        ASSERT_TRUE(WaitFor([&] { return Begun(step.begun); }, 10000)) << step.begun;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const auto signalled = Clock::now();
    ctl.Signal(signal);
    if (step.held) {
        // A second interrupt cuts nothing short either.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ctl.Signal(SIGINT);
    }
    const int status = ctl.Wait(10000);
    const int took = MsSince(signalled);
    EXPECT_EQ(status, 128 + signal) << ctl.Err();
    std::string note = step.note;
    const size_t local = note.find("{local}");
    if (local != std::string::npos)
        note.replace(local, 7, m_Local);
    const std::string last = "CorvCtl: interrupted" + note + "\n";
    const std::string err = ctl.Err();
    ASSERT_GE(err.size(), last.size()) << err;
    EXPECT_EQ(err.substr(err.size() - last.size()), last) << err;
    if (!step.held) {
        EXPECT_LT(took, 1000) << "a reading step ends at once";
    }

    std::map<std::string, std::string> expected = before;
    const std::string name = step.name;
    if (name == "BackupMidWalk") {
        std::string left;
        for (const auto& e : fs::recursive_directory_iterator(m_Folder))
            left += e.path().string() + "\n";
        EXPECT_EQ(left, "") << "neither the temporary archive nor the copy";
    } else if (name == "Put") {
        expected["logs/up.bin"] = ReadAll(m_Local);
    } else if (name == "Rm") {
        expected.erase("logs/boot.log");
    } else if (name == "RestoreApplyMidFile") {
        // The file under way was written and read back; the next one never.
        expected["version.txt"] = "restored one\n";
        EXPECT_NE(ctl.Out().find("written         A:/version.txt\n"), std::string::npos)
            << ctl.Out();
        const std::vector<std::string> log = m_Emu.Exchanges();
        EXPECT_EQ(CountOps(log, "177"), 1);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(corvtest::LogField(log.back(), "op"), "176") << "read back last";
    }
    if (step.held) {
        EXPECT_GE(took, kHeldMs - 200) << "the step was held to its end";
    }
    EXPECT_EQ(corvtest::ReadTree(m_Image), expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, CorvCtlInterrupt,
                         ::testing::Combine(::testing::ValuesIn(kSteps),
                                            ::testing::Values(SIGINT, SIGTERM, SIGHUP)),
                         [](const ::testing::TestParamInfo<std::tuple<Step, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    SignalName(std::get<1>(info.param));
                         });
