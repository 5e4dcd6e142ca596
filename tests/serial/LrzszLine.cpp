// The relayed pseudo-terminal line between the tests and lrzsz.
#include "LrzszLine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/SerialPort.h"

// Connects the XModem object in this process to an external program through two pseudo-terminal
// pairs, with a thread relaying bytes between them. The constructor opens the pairs, gives one
// master to the port and starts the relay; Start then runs the program on the far slave and Wait
// collects its exit code. On the way the relay records the first byte passed on from each side and
// can drop the 'C' bytes from ours. The destructor ends the program, then the thread, and closes
// the descriptors last.
extern char** environ;

namespace serialtest {

namespace {

// Raw mode turns off echo, line editing, newline translation and software flow control, any of
// which would alter or repeat binary protocol bytes. CLOCAL ignores modem control lines and CREAD
// enables receiving.
void OpenRawPair(int& master, int& slave) {
    termios t{};
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    if (openpty(&master, &slave, nullptr, &t, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    // Close-on-exec keeps the spawned program from inheriting these descriptors; the copies Start
    // makes with dup2 do not carry the flag.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
}

} // namespace

LrzszLine::LrzszLine(bool dropCrcStart) : m_DropCrcStart(dropCrcStart) {
    OpenRawPair(m_OurMaster, m_OurSlave);
    OpenRawPair(m_TheirMaster, m_TheirSlave);
    m_XModem.Port().AttachPort(plat::SerialPort::Adopt(m_OurMaster), true);
    m_OurMaster = -1; // owned by the port now
    if (!m_XModem.Port().ConfigureCOMPort(115200)) {
        throw std::runtime_error(m_XModem.Port().GetLastErrorText());
    }
    // Started last, after the steps that can throw: destroying a std::thread that is still
    // joinable would terminate the process.
    m_Relay = std::thread([this] { Relay(); });
}

LrzszLine::~LrzszLine() {
    if (m_Pid > 0) {
        // A zero timeout checks once and kills the program if it is still running.
        Wait(0);
    }
    m_Stop = true;
    // The join has to precede the closes, or the relay could poll descriptors that are closed or
    // already reused.
    m_Relay.join();
    close(m_OurSlave);
    close(m_TheirMaster);
    close(m_TheirSlave);
}

void LrzszLine::Relay() {
    pollfd fds[2] = {{m_OurSlave, POLLIN, 0}, {m_TheirMaster, POLLIN, 0}};
    uint8_t buf[4096];
    while (!m_Stop) {
        // The 20 ms limit lets the loop notice m_Stop even when the line is silent.
        if (poll(fds, 2, 20) <= 0) {
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            if (!(fds[side].revents & POLLIN)) {
                continue;
            }
            ssize_t n = read(fds[side].fd, buf, sizeof buf);
            if (n <= 0) {
                continue;
            }
            std::vector<uint8_t> out;
            for (ssize_t i = 0; i < n; ++i) {
                uint8_t b = buf[i];
                std::atomic<int>& first = side == 0 ? m_FirstFromUs : m_FirstFromProgram;
                // In XModem a receiver sends 'C' to ask for CRC mode, so dropping it makes the
                // sender wait for the checksum start instead. Every 'C' from our side is dropped,
                // data included, so this suits transfers in which our side receives. It is skipped
                // before being recorded as a first byte.
                if (side == 0 && m_DropCrcStart && b == 'C') {
                    continue;
                }
                int none = -1;
                // Stores the byte only while the value is still -1, so later bytes leave it alone.
                // A failed exchange overwrites none, which is why it is set anew for each byte.
                first.compare_exchange_strong(none, b);
                out.push_back(b);
            }
            int to = side == 0 ? m_TheirMaster : m_OurSlave;
            size_t done = 0;
            // A write may take only part of the data, so the rest is offered again; errors other
            // than EAGAIN and EINTR give up the remainder of this chunk.
            while (done < out.size()) {
                ssize_t w = write(to, out.data() + done, out.size() - done);
                if (w > 0) {
                    done += size_t(w);
                } else if (errno != EAGAIN && errno != EINTR) {
                    break;
                }
            }
        }
    }
}

void LrzszLine::Start(const std::string& program, const std::vector<std::string>& args,
                      const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, m_TheirSlave, 0);
    posix_spawn_file_actions_adddup2(&actions, m_TheirSlave, 1);
    const std::string err = folder + "/stderr.txt";
    // The actions run in the order added: opening this file before the change of folder lets a
    // relative folder resolve against the current directory.
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) {
        // The pointers refer into words, which must stay unchanged until the spawn call returns.
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int r = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    m_Pid = pid;
}

// Needs a started program. Returns its exit code, 128 plus the signal number if a signal ended it
// (SIGTERM, 15, gives 143), or -1 when the time ran out.
int LrzszLine::Wait(int timeoutMs) {
    const uint64_t until = plat::TickCountMs() + uint64_t(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(m_Pid, &status, WNOHANG);
        if (r == m_Pid) {
            m_Pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (plat::TickCountMs() >= until) {
            kill(m_Pid, SIGKILL);
            // Reaps the killed child so that no zombie remains; m_Pid = -1 then tells the
            // destructor there is nothing left to wait for.
            waitpid(m_Pid, &status, 0);
            m_Pid = -1;
            return -1;
        }
        usleep(10 * 1000);
    }
}

// Earlier names win: each is sought in all of PATH before the next is tried. The result is empty
// when none is executable.
std::string FindProgram(const std::vector<std::string>& names) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (const std::string& name : names) {
        size_t start = 0;
        for (;;) {
            size_t colon = dirs.find(':', start);
            // For "/usr/bin:/bin" the colon at 8 gives "/usr/bin", then start 9 gives "/bin"; with
            // no colon left, the huge length is cut at the string's end. An empty entry means the
            // current directory.
            std::string dir = dirs.substr(start, colon - start);
            std::string full = (dir.empty() ? "." : dir) + "/" + name;
            if (access(full.c_str(), X_OK) == 0) {
                return full;
            }
            if (colon == std::string::npos) {
                break;
            }
            start = colon + 1;
        }
    }
    return "";
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace serialtest
