// Shared test fixtures: real processes, private device roots, image copies.
//
//   corvtest::DeviceRootScope root;      // fresh temp folder in CORV_DEVICE_ROOT
//                                         // (children inherit it); removed after
//   std::string img = root.CopyImage("sample");   // emulator/images/sample -> temp copy
//   corvtest::Emulator emu;
//   ASSERT_TRUE(emu.Start({"--usb", "s0", "--image", img})) << emu.Error();
//   ... talk to the sensor (in-process API or RunProgram(BinPath("CorvCtl"), ...)) ...
//   emu.Stop();                           // SIGTERM, wait; also done by the destructor
//   emu.Exchanges();                      // the exchange log lines (" op=" lines)
//
// Emulator::Start always adds "--log FILE" (a file in the root's scratch
// folder), waits up to `readyTimeoutMs` for "CorvSensorEmu ready" on the
// program's standard output and fails (with Error() telling why) when it
// does not come. The emulator's standard error goes to the test's.
//
// RunProgram runs any program with arguments (optionally feeding stdin) and
// returns its exit code, standard output and standard error; a program that
// outlives its time limit is killed and reported with timedOut.
//
// CORV_BIN_DIR (where the programs are built) and CORV_SOURCE_DIR (the
// source tree) are compile definitions of this library, visible to every test
// that links corv_testsupport.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvtest {

// <build>/bin/<program>.
std::string BinPath(const std::string& program);

// <source>/<relative>.
std::string SourcePath(const std::string& relative);

// Sets an environment variable for one scope (clears it when value is null)
// and restores the old value afterwards.
class EnvScope {
public:
    EnvScope(const char* name, const char* value);
    ~EnvScope();
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    std::string m_Name, m_Old;
    bool m_Had = false;
};

// A private device root for one test: creates a temporary folder, points
// CORV_DEVICE_ROOT at <it>/root (restoring the old value afterwards) and
// removes the whole folder at the end.
class DeviceRootScope {
public:
    DeviceRootScope();
    ~DeviceRootScope();
    DeviceRootScope(const DeviceRootScope&) = delete;
    DeviceRootScope& operator=(const DeviceRootScope&) = delete;

    const std::string& Root() const { return m_Root; }
    // A scratch folder beside the root for copies, logs and local files.
    const std::string& Scratch() const { return m_Scratch; }
    // A path in the scratch folder (not created).
    std::string ScratchPath(const std::string& name) const { return m_Scratch + "/" + name; }
    // Copies emulator/images/<image> (or an absolute folder) to a fresh folder
    // in the scratch folder and returns its path.
    std::string CopyImage(const std::string& image);

private:
    std::string m_Base, m_Root, m_Scratch;
    bool m_HadOld = false;
    std::string m_Old;
    int m_Copies = 0;
};

// Copies the folder tree `from` to `to` (created). False on failure.
bool CopyTree(const std::string& from, const std::string& to);

struct RunResult {
    int exitCode = -1; // exit status, or 128 + signal when killed by one
    std::string out, err;
    bool timedOut = false;
};

// Runs `program` with `args`, waits at most timeoutMs.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     int timeoutMs = 60000, const std::string& input = std::string());

// The link that end-to-end cases reach their USB sensors by: the emulator's
// FIFO interfaces (the default), or with CORV_TEST_ROUTE=libusb its mocked USB
// bus through libusb. ctest runs the end-to-end tables a second time on that
// route (names usb.libusb.*, label usb.libusb). With CORV_TEST_ROUTE=libusb a
// test program starts itself again under LD_PRELOAD=libumockdev-preload.so.0,
// which in-process cases need from the start and the programs it runs
// inherit; Emulator::Start refuses a mocked bus without it.
bool LibusbRoute();

// The emulator arguments that declare the test's n-th USB sensor (0, 1, ...)
// on the route: {"--usb", "s<n>"} or {"--mock-usb", "<n+1>"} (port path).
std::vector<std::string> UsbSensorArgs(int n = 0);

// Waits up to timeoutMs for the n-th USB sensor of UsbSensorArgs to be
// present (or gone): its interface folder, or its device on the mocked bus.
bool WaitForUsbSensor(int n, bool present, int timeoutMs);

// A started program that keeps running while the test works: its output is
// collected in the background of Wait/Stop. A mocked USB bus (--mock-usb)
// points UMOCKDEV_DIR at its testbed while it runs, so this process and the
// programs it starts find the bus; Stop restores the old value.
class Emulator {
public:
    Emulator() = default;
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Starts CorvSensorEmu with args (+ --log) in the current device root.
    bool Start(const std::vector<std::string>& args, int readyTimeoutMs = 10000);
    // SIGTERM and wait (up to 10 s, then SIGKILL). The exit code, -1 if it was
    // not running.
    int Stop();
    // SIGKILL without cleanup, as a crash would (interfaces stay behind).
    void Kill();
    bool Running() const { return m_Pid > 0; }
    pid_t Pid() const { return m_Pid; }
    const std::string& Error() const { return m_Error; }
    const std::string& LogPath() const { return m_LogPath; }
    // The testbed folder of a mocked USB bus, empty without one.
    const std::string& MockDir() const { return m_MockDir; }
    // The whole exchange log as it is now.
    std::string Log() const;
    // The log lines of exchanges (those with " op="), in order.
    std::vector<std::string> Exchanges() const;

private:
    pid_t m_Pid = -1;
    int m_Out = -1;
    std::string m_Error, m_LogPath, m_MockDir;
    bool m_HadMockEnv = false;
    std::string m_OldMockEnv;
};

// Waits up to timeoutMs for path to exist (e.g. an interface to come back).
bool WaitForPath(const std::string& path, int timeoutMs, bool exists = true);

// The value of "key=" in a log line ("" when absent).
std::string LogField(const std::string& line, const std::string& key);

// The two forms in which the emulated sensor answers a command that fails
// (CorvSensorEmu --error-form): in the command's own class, or with an
// Atomic_Error. End-to-end tables that go through failures run under both.
enum class ErrorForm { Own, Atomic };
constexpr ErrorForm kErrorForms[] = {ErrorForm::Own, ErrorForm::Atomic};

// "own" or "atomic".
const char* ErrorFormName(ErrorForm form);
inline void PrintTo(ErrorForm form, std::ostream* os) {
    *os << ErrorFormName(form);
}

// {"--error-form", NAME}: a per-sensor option, so it goes after the sensor
// it belongs to (e.g. at the end of the emulator's arguments).
std::vector<std::string> ErrorFormArgs(ErrorForm form);

// Proves from the exchange log that the sensor answered its failures in
// `form`: every answer with a non-zero status carries the request's own
// opcode (own) or 224 (atomic), and where no fault rule shaped it the reply
// is the 14-byte header, or in the own form for Atomic_Get_Config its
// normal 142-byte reply. Returns the first exchange line that does not (""
// when all do) and counts the failure answers in *failures, so a caller can
// tell that there were some. (The own form answers a request with an unknown
// opcode with 224 too; the callers send none.)
std::string AnswerOutsideForm(const Emulator& emu, ErrorForm form, int* failures);

// The check the tables make after a run: success when every failure answer
// came in `form` and, with `atLeastOne`, there was one at all; otherwise the
// line of the answer outside the form, or that there was none.
//   EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, form)) << "the refused write";
::testing::AssertionResult FailuresAnsweredIn(const Emulator& emu, ErrorForm form,
                                              bool atLeastOne = true);

} // namespace corvtest
