// XModem throughput over a pseudo-terminal pair: our XModem::Send into our
// XModem::Receive against lrzsz sx into lrzsz rx, the same bytes in the same
// run.
//   corv_bench_xmodem BYTES SECONDS
// Prints, for ours and then lrzsz, a line of the form Measure documents.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pty.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/SerialPort.h"
#include "transport/serial/XModem.h"

extern char** environ;

namespace {

// lrzsz's shortest time-out is a second; a run slower than the fastest by
// more than this waited for one.
constexpr double kStallMs = 900;
// A pair still running after this is killed and the run counts as failed.
constexpr double kLrzszDeadlineMs = 8000;
constexpr int kMostFailures = 10;

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

bool RawPair(int& master, int& slave) {
    termios t{};
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (openpty(&master, &slave, nullptr, &t, nullptr) != 0) {
        return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    return true;
}

// One transfer between two of our XModem objects; ms, or -1 on failure.
double OursOnce(const std::vector<uint8_t>& data) {
    int master, slave;
    if (!RawPair(master, slave)) {
        return -1;
    }
    XModem sender, receiver;
    sender.Port().AttachPort(plat::SerialPort::Adopt(master), true);
    receiver.Port().AttachPort(plat::SerialPort::Adopt(slave), true);
    if (!sender.Port().ConfigureCOMPort(115200) || !receiver.Port().SetTimeouts(130)) {
        return -1;
    }
    std::vector<uint8_t> buffer(data.size() + 1024);
    int received = 0;
    const double start = NowMs();
    std::thread rx([&] { received = receiver.Receive(buffer.data(), uint32_t(buffer.size())); });
    const int sent = sender.Send(data.data(), uint32_t(data.size()));
    rx.join();
    const double took = NowMs() - start;
    if (sent < int(data.size()) || received < int(data.size()) ||
        !std::equal(data.begin(), data.end(), buffer.begin())) {
        std::fprintf(stderr, "ours: transfer failed (sent %d, received %d)\n", sent, received);
        return -1;
    }
    return took;
}

pid_t Spawn(const char* program, std::vector<std::string> args, int line, const std::string& dir) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, line, 0);
    posix_spawn_file_actions_adddup2(&fa, line, 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int r = posix_spawnp(&pid, program, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return r == 0 ? pid : -1;
}

// Waits for both children; past the deadline both are killed. True when
// both exited with status 0 in time. The wait blocks (a polling loop would
// share the pair's CPU and bring back the race described below).
bool WaitBoth(pid_t sx, pid_t rx, double deadlineMs) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false, killed = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        const auto wait = std::chrono::duration<double, std::milli>(deadlineMs - NowMs());
        if (!finished.wait_for(lock, wait, [&] { return done; })) {
            killed = true;
            for (pid_t pid : {sx, rx}) {
                if (pid > 0) {
                    kill(pid, SIGKILL);
                }
            }
        }
    });
    int status[2] = {-1, -1};
    if (sx > 0) {
        waitpid(sx, &status[0], 0);
    }
    if (rx > 0) {
        waitpid(rx, &status[1], 0);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    return !killed && status[0] == 0 && status[1] == 0;
}

// One transfer sx -> rx; ms, or -1 on failure (also when the pair does not
// finish within the deadline: rx throws away what arrives between its ACK
// and its input flush; should sx's next block land there, the pair stalls
// for its long time-outs or gives up. main keeps both on one CPU so that
// this does not happen).
double LrzszOnce(const std::string& dir, size_t size) {
    int master, slave;
    if (!RawPair(master, slave)) {
        return -1;
    }
    unlink((dir + "/out.bin").c_str());
    const double start = NowMs();
    pid_t rx = Spawn("rx", {"-X", "-b", "-q", "-c", "out.bin"}, slave, dir);
    pid_t sx = Spawn("sx", {"-X", "-b", "-q", "in.bin"}, master, dir);
    const bool exited = WaitBoth(sx, rx, start + kLrzszDeadlineMs);
    const double took = NowMs() - start;
    close(master);
    close(slave);
    std::ifstream out(dir + "/out.bin", std::ios::binary | std::ios::ate);
    if (sx < 0 || rx < 0 || !exited || !out || size_t(out.tellg()) < size) {
        return -1;
    }
    return took;
}

// Runs a transfer for about `seconds` (at least 3 good runs, at most 50).
// Prints "NAME median_ms X runs N p10 A p90 B stalled S failed F": the
// figures are of the runs that did not stall, a stall being a run more than
// kStallMs slower than the fastest (a time-out and a repeat inside the
// pair); failed runs did not deliver the file in time.
template <typename F> bool Measure(const char* name, double seconds, F once) {
    std::vector<double> times;
    int failed = 0;
    const double until = NowMs() + seconds * 1000;
    while ((times.size() < 3 && failed < kMostFailures) || (NowMs() < until && times.size() < 50)) {
        double t = once();
        if (t < 0) {
            ++failed;
            continue;
        }
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::vector<double> good;
    for (double t : times) {
        if (t <= times.front() + kStallMs) {
            good.push_back(t);
        }
    }
    if (good.empty()) {
        std::fprintf(stderr, "%s: no transfer completed (%d failed)\n", name, failed);
        return false;
    }
    std::printf("%s median_ms %.2f runs %zu p10 %.2f p90 %.2f stalled %zu failed %d\n", name,
                good[good.size() / 2], good.size(), good[good.size() / 10],
                good[good.size() * 9 / 10], times.size() - good.size(), failed);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: corv_bench_xmodem BYTES SECONDS\n");
        return 2;
    }
    const size_t size = size_t(std::strtoul(argv[1], nullptr, 10));
    const double seconds = std::atof(argv[2]);
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) {
        data[i] = uint8_t(i * 131 + (i >> 9));
    }
    // Both pairs run on one CPU (spawned programs inherit it): rx's input
    // flush after its ACK then always comes before sx's next block, and
    // ours is held to the same single core.
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu < 0 ? 0 : cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        std::perror("sched_setaffinity");
        return 1;
    }
    char dir[] = "/tmp/corv-bench-xmodem-XXXXXX";
    if (!mkdtemp(dir)) {
        return 1;
    }
    std::ofstream(std::string(dir) + "/in.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(size));
    bool ok = Measure("ours", seconds, [&] { return OursOnce(data); }) &&
              Measure("lrzsz", seconds, [&] { return LrzszOnce(dir, size); });
    unlink((std::string(dir) + "/in.bin").c_str());
    unlink((std::string(dir) + "/out.bin").c_str());
    rmdir(dir);
    return ok ? 0 : 1;
}
