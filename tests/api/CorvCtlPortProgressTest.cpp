// CorvCtl --port against the emulator's pseudo-terminal (and the ways a
// named port can be wrong), and the progress display: on a terminal it is
// there, on a pipe or with --quiet it is not.
#include "CorvTestSupport.h"
#include "TestFiles.h"
#include "platform/Pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using corvtest::ReadAll;
using corvtest::WriteAll;

// Bytes that make a file several 64 KiB chunks long and not all alike.
std::string Pattern(size_t size) {
    std::string text(size, '\0');
    uint32_t x = 12345;
    for (char& c : text) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return text;
}

class CorvCtlPortProgress : public ::testing::Test {
protected:
    void Start(std::vector<std::string> args) {
        m_Image = m_Root.CopyImage("sample");
        for (std::string& a : args) {
            if (a == "IMG") {
                a = m_Image;
            }
        }
        ASSERT_TRUE(m_Emu.Start(args)) << m_Emu.Error();
    }
    corvtest::RunResult Ctl(const std::vector<std::string>& args) {
        return corvtest::RunProgram(corvtest::BinPath("CorvCtl"), args, 60000);
    }
    // Runs CorvCtl with its standard error on a pseudo-terminal; what the
    // terminal received goes to *screen.
    corvtest::RunResult CtlOnTerminal(const std::vector<std::string>& args, std::string* screen) {
        int error = 0;
        std::unique_ptr<plat::Pty> pty(plat::Pty::Create("", error));
        EXPECT_TRUE(pty) << "no pseudo-terminal: " << error;
        if (!pty) {
            return {};
        }
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>" + pty->TerminalPath(),
                                          corvtest::BinPath("CorvCtl")};
        shell.insert(shell.end(), args.begin(), args.end());
        const corvtest::RunResult r = corvtest::RunProgram("/bin/sh", shell, 60000);
        screen->clear();
        char buffer[4096];
        uint32_t got = 0;
        plat::SerialTimeouts quick;
        quick.readInterval = 50;
        quick.readTotalConstant = 200;
        pty->Controller().SetTimeouts(quick);
        while (pty->Controller().Read(buffer, sizeof buffer, got) == 0 && got > 0) {
            screen->append(buffer, got);
        }
        return r;
    }
    // Sum of the sizes of the image's files.
    unsigned long long ImageBytes() const {
        unsigned long long sum = 0;
        for (const auto& e : fs::recursive_directory_iterator(m_Image)) {
            sum += e.is_regular_file() ? e.file_size() : 0;
        }
        return sum;
    }
    corvtest::DeviceRootScope m_Root;
    corvtest::Emulator m_Emu;
    std::string m_Image;
};

} // namespace

// The emulator's line by its published link and by the terminal behind it,
// in both framings, gives what --com gives.
TEST_F(CorvCtlPortProgress, PortNamesTheLineByPath) {
    for (const bool framed : {false, true}) {
        SCOPED_TRACE(framed ? "length framing" : "XModem");
        std::vector<std::string> emu = {"--serial", "COM3"};
        if (framed) {
            emu.push_back("--nx");
        }
        emu.insert(emu.end(), {"--image", "IMG", "--serial-number", "4711"});
        Start(emu);
        const std::string link = m_Root.Root() + "/serial/COM3";
        const std::string terminal = fs::read_symlink(link).string();
        std::vector<std::string> line = {"--baud", "115200"};
        if (framed) {
            line.push_back("--nx");
        }
        for (const std::string& port : {link, terminal}) {
            std::vector<std::string> args = {"--port", port};
            args.insert(args.end(), line.begin(), line.end());
            args.push_back("info");
            const corvtest::RunResult r = Ctl(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_NE(r.out.find("Serial Number:   4711\n"), std::string::npos) << r.out;
        }
        std::vector<std::string> get = {"--port", link};
        get.insert(get.end(), line.begin(), line.end());
        get.insert(get.end(), {"get", "A:/config/FWIni.xml", "-"});
        const corvtest::RunResult r = Ctl(get);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, ReadAll(m_Image + "/config/FWIni.xml"));
        m_Emu.Stop();
    }
}

TEST_F(CorvCtlPortProgress, WrongPortsSayWhatIsWrong) {
    Start({"--serial", "COM3", "--image", "IMG"});
    const std::string link = m_Root.Root() + "/serial/COM3";
    const std::string regular = m_Root.ScratchPath("plain-file");
    WriteAll(regular, "not a line");

    // Another program holds the line the way the serial ports are held.
    const int holder = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--port", link, "--baud", "115200", "info"},
         1,
         "CorvCtl: serial port " + link + " is busy: another program has it open\n"},
        {{"--port", "/dev/no-such-tty", "--baud", "115200", "info"},
         3,
         "CorvCtl: serial port /dev/no-such-tty does not exist\n"},
        {{"--port", regular, "--baud", "115200", "info"},
         1,
         "CorvCtl: " + regular + " is not a tty, so not a serial port\n"},
        {{"--port", link, "info"}, 2, "CorvCtl: --port needs --baud B\n"},
        {{"--port", link, "--com", "3", "--baud", "115200", "info"},
         2,
         "CorvCtl: give either --com N or --port PATH, not both\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const corvtest::RunResult r = Ctl(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err);
    }
    close(holder);

    // A user without access to the terminal is pointed at the dialout group.
    const std::string terminal = fs::read_symlink(link).string();
    const corvtest::RunResult r = corvtest::RunProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", corvtest::BinPath("CorvCtl"), "--port",
         terminal, "--baud", "115200", "info"},
        30000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "CorvCtl: no permission to open serial port " + terminal +
                         ": serial ports belong to the dialout group; add your user to it (sudo "
                         "usermod -aG dialout $USER) and log in again\n");
}

// get and put of a file of several 64 KiB chunks, and a backup: progress on
// a terminal, with the totals reached; nothing on a pipe or with --quiet.
TEST_F(CorvCtlPortProgress, ProgressOnlyOnATerminal) {
    std::vector<std::string> sensor = corvtest::UsbSensorArgs(0);
    sensor.insert(sensor.end(), {"--image", "IMG"});
    Start(sensor);
    const std::string data = Pattern(300000);
    const std::string local = m_Root.ScratchPath("big.bin");
    WriteAll(local, data);
    const std::string back = m_Root.ScratchPath("back.bin");
    const std::string archives = m_Root.ScratchPath("archives");
    fs::create_directories(archives);

    struct Case {
        std::vector<std::string> args;
        std::string firstLine; // the first progress line, up to its rate
        std::string finalLine; // the last one
    };
    // Bytes are those of the packet: the put request carries the file, its
    // name and attributes, the get reply the file and its attributes. The
    // first line comes after the first 64 KiB chunk (the rest may be drawn
    // over before a person could read it), the last one is always drawn.
    const std::vector<Case> cases = {
        {{"put", local, "A:/logs/big.bin"},
         "A:/logs/big.bin: 65536 of 300058 bytes (21%)",
         "A:/logs/big.bin: 300058 of 300058 bytes (100%)"},
        {{"get", "A:/logs/big.bin", back},
         "A:/logs/big.bin: 65536 of 300038 bytes (21%)",
         "A:/logs/big.bin: 300038 of 300038 bytes (100%)"},
        {{"backup", archives}, "backup: listing the files, ", "backup: 7 of 7 files, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::string screen;
        corvtest::RunResult r = CtlOnTerminal(c.args, &screen);
        ASSERT_EQ(r.exitCode, 0) << screen;
        const size_t last = screen.rfind('\r', screen.size() - 2);
        ASSERT_NE(last, std::string::npos) << screen;
        EXPECT_EQ(screen.substr(last + 1, c.finalLine.size()), c.finalLine) << screen;
        EXPECT_EQ(screen.substr(screen.size() - 4), "\033[K\n") << "line not ended";
        EXPECT_EQ(screen.substr(0, c.firstLine.size() + 1), "\r" + c.firstLine) << screen;
        if (c.args[0] == "backup") {
            // The bytes received include every file's contents.
            const size_t from = last + 1 + c.finalLine.size();
            const unsigned long long bytes = std::stoull(screen.substr(from));
            EXPECT_GE(bytes, ImageBytes()) << screen;
            EXPECT_EQ(screen.substr(from + std::to_string(bytes).size(), 8), " bytes, ") << screen;
        }

        std::vector<std::string> quiet = {"--quiet"};
        quiet.insert(quiet.end(), c.args.begin(), c.args.end());
        r = CtlOnTerminal(quiet, &screen);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(screen, "") << "--quiet still drew";

        r = Ctl(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "") << "progress on a pipe";
    }
    EXPECT_EQ(ReadAll(m_Image + "/logs/big.bin"), data);
    EXPECT_EQ(ReadAll(back), data);
}

// Over the XModem line the reply's total is known once its header is in,
// and the blocks are counted up to it.
TEST_F(CorvCtlPortProgress, ProgressOverXModemReachesTheTotal) {
    Start({"--serial", "COM3", "--image", "IMG"});
    WriteAll(m_Image + "/logs/mid.bin", Pattern(3000));
    std::string screen;
    const corvtest::RunResult r =
        CtlOnTerminal({"--port", m_Root.Root() + "/serial/COM3", "--baud", "115200", "get",
                       "A:/logs/mid.bin", m_Root.ScratchPath("mid.bin")},
                      &screen);
    ASSERT_EQ(r.exitCode, 0) << r.err << screen;
    EXPECT_NE(screen.find("A:/logs/mid.bin: 3038 of 3038 bytes (100%)"), std::string::npos)
        << screen;
    EXPECT_EQ(ReadAll(m_Root.ScratchPath("mid.bin")), ReadAll(m_Image + "/logs/mid.bin"));
}
