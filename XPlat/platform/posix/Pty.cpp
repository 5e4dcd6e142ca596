// Pseudo-terminal pairs for the emulated serial line.
#include "platform/Pty.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/DeviceRoot.h"
#include "platform/posix/SerialDescriptor.h"

namespace plat {
namespace {

void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &t);
    }
}

// Publishes target as link; a stale symbolic link is replaced, anything
// else there is left alone.
int Publish(const std::string& link, const std::string& target) {
    if (symlink(target.c_str(), link.c_str()) == 0) {
        return 0;
    }
    if (errno != EEXIST) {
        return errno;
    }
    struct stat st {};
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return EEXIST;
    }
    // A live emulator's terminal still exists; only a dead one's is stale.
    if (stat(link.c_str(), &st) == 0) {
        return EBUSY;
    }
    std::string tmp = link + ".new";
    unlink(tmp.c_str());
    if (symlink(target.c_str(), tmp.c_str()) != 0) {
        return errno;
    }
    if (rename(tmp.c_str(), link.c_str()) != 0) {
        int e = errno;
        unlink(tmp.c_str());
        return e;
    }
    return 0;
}

} // namespace

Pty* Pty::Create(const std::string& portName, int& error) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = errno;
        return nullptr;
    }
    char name[PATH_MAX];
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        error = errno;
        close(master);
        return nullptr;
    }
    int terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        error = errno;
        close(master);
        return nullptr;
    }
    MakeRaw(terminal);

    Pty* pty = new Pty();
    pty->m_Controller.reset(AdoptSerialDescriptor(master));
    pty->m_Terminal.reset(AdoptSerialDescriptor(terminal));
    pty->m_TerminalPath = name;
    if (!portName.empty()) {
        std::string folder;
        if (!EnsureDeviceSubfolder("serial", &folder)) {
            error = errno ? errno : EACCES;
            delete pty;
            return nullptr;
        }
        std::string link = folder + "/" + portName;
        error = Publish(link, name);
        if (error != 0) {
            delete pty;
            return nullptr;
        }
        pty->m_LinkPath = link;
    }
    error = 0;
    return pty;
}

Pty::~Pty() {
    if (!m_LinkPath.empty()) {
        char target[PATH_MAX];
        ssize_t n = readlink(m_LinkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == m_TerminalPath) {
            unlink(m_LinkPath.c_str());
        }
    }
    m_Controller.reset();
    m_Terminal.reset();
}

} // namespace plat
