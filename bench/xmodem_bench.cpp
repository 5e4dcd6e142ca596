// XModem throughput over a pseudo-terminal pair: our XModem::Send into our
// XModem::Receive against lrzsz sx into lrzsz rx, the same bytes in the same
// run.
//   corv_bench_xmodem BYTES SECONDS
// Prints "ours median_ms X runs N" and "lrzsz median_ms Y runs M".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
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

// One transfer sx -> rx; ms, or -1 on failure.
double LrzszOnce(const std::string& dir, size_t size) {
    int master, slave;
    if (!RawPair(master, slave)) {
        return -1;
    }
    unlink((dir + "/out.bin").c_str());
    const double start = NowMs();
    pid_t rx = Spawn("rx", {"-X", "-b", "-q", "-c", "out.bin"}, slave, dir);
    pid_t sx = Spawn("sx", {"-X", "-b", "-q", "in.bin"}, master, dir);
    int s1 = -1, s2 = -1;
    if (sx > 0) {
        waitpid(sx, &s1, 0);
    }
    if (rx > 0) {
        waitpid(rx, &s2, 0);
    }
    const double took = NowMs() - start;
    close(master);
    close(slave);
    std::ifstream out(dir + "/out.bin", std::ios::binary | std::ios::ate);
    if (sx < 0 || rx < 0 || s1 != 0 || s2 != 0 || !out || size_t(out.tellg()) < size) {
        std::fprintf(stderr, "lrzsz: transfer failed (sx %d, rx %d)\n", s1, s2);
        return -1;
    }
    return took;
}

template <typename F> bool Measure(const char* name, double seconds, F once) {
    std::vector<double> times;
    const double until = NowMs() + seconds * 1000;
    while (times.size() < 3 || (NowMs() < until && times.size() < 50)) {
        double t = once();
        if (t < 0) {
            return false;
        }
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::printf("%s median_ms %.2f runs %zu\n", name, times[times.size() / 2], times.size());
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
