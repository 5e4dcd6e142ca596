// Real-process fixtures for the tests (see CorvTestSupport.h).
#include "CorvTestSupport.h"
#include "TestFiles.h"
#include "platform/Testbed.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace corvtest {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock keeps time limits right when the system time is changed. The cast drops
// fractions, so 4.9 ms elapsed counts as 4.
int MsSince(Clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Builds the argument list for execv with the program itself as argv[0]. The pointers refer to the
// characters held in *storage, so the caller must keep storage alive and unchanged until the exec.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args,
                        std::vector<std::string>* storage) {
    storage->clear();
    storage->push_back(program);
    storage->insert(storage->end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken after all strings are in place: a growing vector moves its strings, and a
    // short string keeps its characters inside the object itself.
    for (std::string& s : *storage) {
        argv.push_back(&s[0]);
    }
    argv.push_back(nullptr);
    return argv;
}

// Folds a wait status into one number: exit(3) gives 3, death by SIGKILL (9) gives 137, and a
// status that is neither gives -1.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// Waits for pid up to timeoutMs; -2 when still running.
int WaitPid(pid_t pid, int timeoutMs) {
    const auto start = Clock::now();
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return DecodeStatus(status);
        }
        // An interrupted call is tried again. Another failure, such as a pid that is no child of
        // this process, gives -1 at once instead of using up the time limit.
        if (r < 0 && errno != EINTR) {
            return -1;
        }
        // The limit is checked after waitpid, so even a limit of 0 looks at the child once. After
        // -2 the child has not been reaped, and the caller can still kill it and wait again.
        if (MsSince(start) >= timeoutMs) {
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reads until end of file or an error. On a non-blocking descriptor an empty pipe is such an error
// and ends the loop; on a blocking one it would wait for the last writer to close.
void Drain(int fd, std::string* into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into->append(buffer, static_cast<size_t>(n));
            continue;
        }
        return;
    }
}

} // namespace

std::string BinPath(const std::string& program) {
    return std::string(CORV_BIN_DIR) + "/" + program;
}

std::string SourcePath(const std::string& relative) {
    return std::string(CORV_SOURCE_DIR) + "/" + relative;
}

// The error_code overloads report failure through the result instead of throwing. Files of the
// same name are overwritten, and files that exist only in the target stay.
bool CopyTree(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) {
        return false;
    }
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

EnvScope::EnvScope(const char* name, const char* value) : m_Name(name) {
    const char* old = std::getenv(name);
    // Whether the variable existed is kept apart from its text, so that an unset variable is not
    // restored as an empty one. The text is copied because setenv can invalidate the pointer from
    // getenv.
    m_Had = old != nullptr;
    m_Old = old != nullptr ? old : "";
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

EnvScope::~EnvScope() {
    if (m_Had) {
        setenv(m_Name.c_str(), m_Old.c_str(), 1);
    } else {
        unsetenv(m_Name.c_str());
    }
}

DeviceRootScope::DeviceRootScope() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvtest-XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        std::abort(); // no test can run without its own root
    }
    m_Base = buffer.data();
    // The root is only named here. The call below creates the scratch folder; the root itself does
    // not exist yet when the constructor ends.
    m_Root = m_Base + "/root";
    m_Scratch = m_Base + "/files";
    fs::create_directories(m_Scratch);
    const char* old = std::getenv("CORV_DEVICE_ROOT");
    m_HadOld = old != nullptr;
    m_Old = old ? old : "";
    setenv("CORV_DEVICE_ROOT", m_Root.c_str(), 1);
}

DeviceRootScope::~DeviceRootScope() {
    if (m_HadOld) {
        setenv("CORV_DEVICE_ROOT", m_Old.c_str(), 1);
    } else {
        unsetenv("CORV_DEVICE_ROOT");
    }
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(m_Base, ec);
}

// A relative name is looked up under emulator/images, an absolute one is used as it is. The first
// call copies to files/image0, the next to files/image1, so copies of one image do not share
// files. A missing folder or failed copy gives an empty string and still uses up its number.
std::string DeviceRootScope::CopyImage(const std::string& image) {
    const std::string from =
        image.empty() || image[0] != '/' ? SourcePath("emulator/images/" + image) : image;
    const std::string to = m_Scratch + "/image" + std::to_string(m_Copies++);
    if (!fs::is_directory(from) || !CopyTree(from, to)) {
        return std::string();
    }
    return to;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     int timeoutMs, const std::string& input) {
    RunResult result;
    int outPipe[2], errPipe[2], inPipe[2];
    // Close-on-exec keeps the original pipe ends out of the program; the copies dup2 makes on 0, 1
    // and 2 lose the flag and survive. A program that inherited the write end of its own input
    // would never see that input end.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
        pipe2(inPipe, O_CLOEXEC) != 0) {
        result.err = "pipe failed";
        return result;
    }
    std::vector<std::string> storage;
    // The list is built before fork, so the child allocates no memory between fork and exec.
    std::vector<char*> argv = Argv(program, args, &storage);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execv(program.c_str(), argv.data());
        // _exit skips the exit handlers and buffered output copied from the test process. A
        // program that cannot be executed therefore shows up as exit code 127.
        _exit(127);
    }
    // The parent must drop the child's ends: while it held a write end itself, the reads below
    // would never reach end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (!input.empty()) {
        // A program that ends without reading its input would otherwise kill the test with
        // SIGPIPE. The setting stays in force for the whole process.
        signal(SIGPIPE, SIG_IGN);
        (void)!write(inPipe[1], input.data(), input.size());
    }
    // Closing marks the end of input, also when there was none to send.
    close(inPipe[1]);
    const auto start = Clock::now();
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        // poll skips an entry whose descriptor is -1 and leaves its revents at 0, so a finished
        // stream drops out while index 0 stays standard output and 1 standard error.
        pollfd p[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                       {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        // The remaining time is worked out anew each round, so the limit covers the whole run and
        // steady output does not extend it.
        int left = timeoutMs - MsSince(start);
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // After an interrupted poll both revents are still 0 from the initializer; nothing is read
        // and the loop goes round with less time left.
        if (poll(p, 2, left) < 0 && errno != EINTR) {
            break;
        }
        char buffer[4096];
        for (int k = 0; k < 2; ++k) {
            // Any event leads to a read, not just POLLIN: a hang-up is reported without POLLIN
            // once the pipe is empty, and the read returning 0 is what closes the stream.
            if (p[k].revents == 0) {
                continue;
            }
            ssize_t n = read(p[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                (k == 0 ? outOpen : errOpen) = false;
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    // After a timeout the process has already had SIGKILL and only needs reaping. Otherwise both
    // outputs have ended, and the program gets a fresh timeoutMs to exit.
    int code = WaitPid(pid, result.timedOut ? 10000 : timeoutMs);
    // A program can close its outputs and run on. It is killed here and also reported as timed
    // out.
    if (code == -2) {
        kill(pid, SIGKILL);
        code = WaitPid(pid, 10000);
        result.timedOut = true;
    }
    result.exitCode = code;
    return result;
}

namespace {

const char* const kPreload = "libumockdev-preload.so.0";

// Cases on the libusb route talk to the mocked USB bus from this very
// process, which needs the umockdev preload from the start (and a sanitizer
// runtime told not to insist on coming first): the test program starts
// itself again under it, before anything else runs.
struct PreloadForTheLibusbRoute {
    // Runs while the global below is initialized, before main and so before gtest parses its
    // arguments.
    PreloadForTheLibusbRoute() {
        const char* route = std::getenv("CORV_TEST_ROUTE");
        // The preload check also ends the cycle: the restarted process finds the library loaded
        // and carries on normally.
        if (route == nullptr || std::string(route) != "libusb" || plat::HasPreload(kPreload)) {
            return;
        }
        std::vector<std::string> args;
        // The kernel separates the arguments in this file with null bytes, so splitting there
        // keeps arguments with spaces, such as a test filter, whole.
        std::istringstream cmdline(ReadAll("/proc/self/cmdline"));
        for (std::string arg; std::getline(cmdline, arg, '\0');) {
            args.push_back(arg);
        }
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(&a[0]);
        }
        argv.push_back(nullptr);
        // Reaching the next line means that the restart failed. Ending with 127 keeps the cases
        // from running without the mocked bus.
        plat::RestartWithPreload(kPreload, argv.data());
        std::perror("corvtest: cannot start again under libumockdev-preload.so.0");
        std::_Exit(127);
    }
};

const PreloadForTheLibusbRoute g_PreloadForTheLibusbRoute;

} // namespace

bool LibusbRoute() {
    const char* route = std::getenv("CORV_TEST_ROUTE");
    return route != nullptr && std::string(route) == "libusb";
}

std::vector<std::string> UsbSensorArgs(int n) {
    if (LibusbRoute()) {
        return {"--mock-usb", std::to_string(n + 1)};
    }
    return {"--usb", "s" + std::to_string(n)};
}

bool WaitForUsbSensor(int n, bool present, int timeoutMs) {
    if (LibusbRoute()) {
        // Without the variable the answer is false at once, even when waiting for the sensor to
        // go. Emulator::Start sets it and Stop restores it, so wait for a removal while the
        // emulator is still running.
        const char* dir = std::getenv("UMOCKDEV_DIR");
        return dir != nullptr && WaitForPath(std::string(dir) + "/present/" + std::to_string(n + 1),
                                             timeoutMs, present);
    }
    const char* root = std::getenv("CORV_DEVICE_ROOT");
    return root != nullptr &&
           WaitForPath(std::string(root) + "/usb/s" + std::to_string(n) + "/PIPE_0x00", timeoutMs,
                       present);
}

Emulator::~Emulator() {
    Stop();
}

bool Emulator::Start(const std::vector<std::string>& args, int readyTimeoutMs) {
    if (m_Pid > 0) {
        m_Error = "already running";
        return false;
    }
    const char* root = std::getenv("CORV_DEVICE_ROOT");
    if (root == nullptr || *root == '\0') {
        m_Error = "no private device root (use DeviceRootScope)";
        return false;
    }
    // The process id and the counter give each start its own log. A root of /tmp/corvtest-ab/root
    // gives /tmp/corvtest-ab/root-emu4711-0.log, beside the root and inside the folder that
    // DeviceRootScope removes.
    static int counter = 0;
    m_LogPath = std::string(root) + "-emu" + std::to_string(getpid()) + "-" +
                std::to_string(counter++) + ".log";
    // The log option goes in front, so the caller's arguments keep their order and per-sensor
    // options still follow their sensor.
    std::vector<std::string> full = {"--log", m_LogPath};
    full.insert(full.end(), args.begin(), args.end());
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        m_Error = "pipe failed";
        return false;
    }
    const bool mockBus = std::find(args.begin(), args.end(), "--mock-usb") != args.end();
    if (mockBus) {
        if (!plat::HasPreload(kPreload)) {
            m_Error = "a mocked USB bus needs this test to run under "
                      "LD_PRELOAD=libumockdev-preload.so.0 (ctest sets it)";
            return false;
        }
        // The preload's short sleeps after every mocked ioctl cost what they
        // ask for (this process and the programs it starts).
        plat::UseFineTimerSlack();
    }
    const std::string program = BinPath("CorvSensorEmu");
    std::vector<std::string> storage;
    std::vector<char*> argv = Argv(program, full, &storage);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    // Both members are set before the wait below because its failure paths call Stop, which needs
    // them to end the process and close the pipe.
    m_Pid = pid;
    m_Out = outPipe[0];
    std::string out;
    const auto start = Clock::now();
    // The search runs over everything received so far, so a ready line split between two reads is
    // still found.
    while (out.find("CorvSensorEmu ready\n") == std::string::npos) {
        int left = readyTimeoutMs - MsSince(start);
        pollfd p{m_Out, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            m_Error = "CorvSensorEmu not ready after " + std::to_string(readyTimeoutMs) +
                      " ms; output: " + out;
            Stop();
            return false;
        }
        char buffer[256];
        ssize_t n = read(m_Out, buffer, sizeof buffer);
        if (n <= 0) {
            // End of output before the ready line. Stop comes first because it supplies the exit
            // code for the message, for example 127 when the emulator could not be executed.
            int code = Stop();
            m_Error = "CorvSensorEmu ended before it was ready (exit " + std::to_string(code) +
                      "); output: " + out;
            return false;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
    // Later output must not fill the pipe and stall the emulator.
    fcntl(m_Out, F_SETFL, O_NONBLOCK);
    // The folder is looked for in the text read while waiting for the ready line, so the emulator
    // has to print it before that line. "CorvSensorEmu umockdev /tmp/x" gives /tmp/x.
    const std::string tag = "CorvSensorEmu umockdev ";
    const size_t at = out.find(tag);
    if (at != std::string::npos) {
        const size_t end = out.find('\n', at);
        m_MockDir = out.substr(at + tag.size(), end - at - tag.size());
        // The old value is saved before it is overwritten. A non-empty m_MockDir later tells Stop
        // that there is something to restore.
        const char* old = std::getenv("UMOCKDEV_DIR");
        m_HadMockEnv = old != nullptr;
        m_OldMockEnv = old != nullptr ? old : "";
        setenv("UMOCKDEV_DIR", m_MockDir.c_str(), 1);
    } else if (mockBus) {
        m_Error = "CorvSensorEmu named no testbed folder; output: " + out;
        Stop();
        return false;
    }
    return true;
}

int Emulator::Stop() {
    if (m_Pid <= 0) {
        return -1;
    }
    kill(m_Pid, SIGTERM);
    int code = WaitPid(m_Pid, 10000);
    if (code == -2) {
        kill(m_Pid, SIGKILL);
        code = WaitPid(m_Pid, 10000);
    }
    // Forgetting the pid makes a second Stop, such as the destructor's, return -1 without
    // signalling a number the system may have given to another process.
    m_Pid = -1;
    if (!m_MockDir.empty()) {
        if (m_HadMockEnv) {
            setenv("UMOCKDEV_DIR", m_OldMockEnv.c_str(), 1);
        } else {
            unsetenv("UMOCKDEV_DIR");
        }
        m_MockDir.clear();
    }
    if (m_Out >= 0) {
        std::string rest;
        Drain(m_Out, &rest);
        close(m_Out);
        m_Out = -1;
    }
    return code;
}

void Emulator::Kill() {
    if (m_Pid > 0) {
        kill(m_Pid, SIGKILL);
        // Reaps the process, so it is gone when Kill returns and leaves no zombie.
        WaitPid(m_Pid, 10000);
        m_Pid = -1;
    }
    if (m_Out >= 0) {
        close(m_Out);
        m_Out = -1;
    }
}

std::string Emulator::Log() const {
    return ReadAll(m_LogPath);
}

std::vector<std::string> Emulator::Exchanges() const {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(" op=") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool WaitForPath(const std::string& path, int timeoutMs, bool exists) {
    const auto start = Clock::now();
    for (;;) {
        // symlink_status does not follow links, so a link whose target is missing still counts as
        // existing. The check comes before the time limit, so a limit of 0 tests once.
        if (fs::exists(fs::symlink_status(path)) == exists) {
            return true;
        }
        if (MsSince(start) >= timeoutMs) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string LogField(const std::string& line, const std::string& key) {
    // The leading space makes the key match whole: "op" is not found inside " xop=5". A field at
    // the very start of a line is not found either.
    const std::string tag = " " + key + "=";
    size_t at = line.find(tag);
    if (at == std::string::npos) {
        return std::string();
    }
    at += tag.size();
    // The value ends at the next space or the end of the line: for "answer", " op=70 answer=70:5
    // reply=14" gives "70:5". An empty value and a missing field look the same.
    size_t end = line.find(' ', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

const char* ErrorFormName(ErrorForm form) {
    return form == ErrorForm::Own ? "own" : "atomic";
}

std::vector<std::string> ErrorFormArgs(ErrorForm form) {
    return {"--error-form", ErrorFormName(form)};
}

std::string AnswerOutsideForm(const Emulator& emu, ErrorForm form, int* failures) {
    *failures = 0;
    for (const std::string& line : emu.Exchanges()) {
        const std::string answer = LogField(line, "answer");
        // An answer reads opcode:status, so "224:5" is status 5 under opcode 224, and a status of
        // 0 is a success that is passed over.
        const size_t colon = answer.find(':');
        if (colon == std::string::npos) {
            continue; // no reply packet (a request without a header)
        }
        if (answer.substr(colon + 1) == "0") {
            continue;
        }
        // Counted before the form is checked, so the count includes the offending answer but none
        // after it.
        ++*failures;
        const std::string op = LogField(line, "op");
        const std::string opcode = answer.substr(0, colon);
        // For a request with op=70, "70:5" fits the own form and "224:5" the atomic one; the other
        // pairing returns the line.
        if (opcode != (form == ErrorForm::Own ? op : "224")) {
            return line;
        }
        // Unless a fault rule shaped the packet, its length tells the form
        // too: the bare header, or Atomic_Get_Config's normal reply.
        const std::string faults = LogField(line, "faults");
        const std::string reply = LogField(line, "reply");
        // The length is checked when no fault rule applied or the rule begins with "error:"; rfind
        // from position 0 tests just the beginning. A dropped reply has no length to compare.
        // Opcode 73 expects 142 in the own form but 14 in the atomic one.
        if ((faults == "-" || faults.rfind("error:", 0) == 0) && reply != "dropped" &&
            reply != (form == ErrorForm::Own && op == "73" ? "142" : "14")) {
            return line;
        }
    }
    return std::string();
}

::testing::AssertionResult FailuresAnsweredIn(const Emulator& emu, ErrorForm form,
                                              bool atLeastOne) {
    int failures = 0;
    const std::string outside = AnswerOutsideForm(emu, form, &failures);
    // A wrong form is reported first, with its log line; the count matters only when every failure
    // had the right form. It stops a test from passing because nothing failed.
    if (!outside.empty()) {
        return ::testing::AssertionFailure()
               << "answered outside the " << ErrorFormName(form) << " form: " << outside;
    }
    if (atLeastOne && failures == 0) {
        return ::testing::AssertionFailure()
               << "no failure was answered (" << ErrorFormName(form) << " form)";
    }
    return ::testing::AssertionSuccess();
}

} // namespace corvtest
