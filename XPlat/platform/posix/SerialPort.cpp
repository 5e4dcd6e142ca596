// Serial ports on termios. Port time-outs are kept in the object and turned
// into poll() deadlines per call; the descriptor itself is non-blocking.
#include "platform/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "platform/DeviceRoot.h"
#include "platform/posix/SerialDescriptor.h"

namespace plat {

struct SerialPort::Native {
    int fd;
    // The port set the terminal's exclusive flag and clears it again.
    bool exclusive;
};

namespace {

struct BaudEntry {
    uint32_t rate;
    speed_t code;
};

const BaudEntry kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool CodeForRate(uint32_t rate, speed_t& code) {
    for (const BaudEntry& e : kBauds) {
        if (e.rate == rate) {
            code = e.code;
            return true;
        }
    }
    return false;
}

uint32_t RateForCode(speed_t code) {
    for (const BaudEntry& e : kBauds) {
        if (e.code == code) {
            return e.rate;
        }
    }
    return 0;
}

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// "COM" followed by a decimal number from 1 on; n receives the number.
bool ParseComName(const std::string& name, unsigned long& n) {
    if (name.size() < 4 || name.size() > 10 || name.compare(0, 3, "COM") != 0 || name[3] == '0') {
        return false;
    }
    n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
        n = n * 10 + unsigned(name[i] - '0');
    }
    return n >= 1;
}

// Poll one descriptor; waitMs < 0 waits without limit. Returns the revents,
// 0 on time-out, or -errno.
int PollOne(int fd, short events, int64_t waitMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = poll(&p, 1, waitMs < 0 ? -1 : int(waitMs > 0x7fffffff ? 0x7fffffff : waitMs));
        if (r > 0) {
            return p.revents;
        }
        if (r == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

} // namespace

PortOpenProblem ClassifyPortOpenError(int error) {
    switch (error) {
    case 0:
        return PortOpenProblem::None;
    case EBUSY:
        return PortOpenProblem::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PortOpenProblem::Missing;
    case ENOTTY:
        return PortOpenProblem::NotATerminal;
    case EACCES:
    case EPERM:
        return PortOpenProblem::NoPermission;
    default:
        return PortOpenProblem::Other;
    }
}

SerialPort::SerialPort(std::unique_ptr<Native> native) : m_Native(std::move(native)) {}

SerialPort* SerialPort::Open(const std::string& name, std::string& path, int& error) {
    unsigned long n = 0;
    path = name;
    if (!ParseComName(name, n)) {
        error = ENOENT;
        return nullptr;
    }
    std::string published = DeviceRoot() + "/serial/" + name;
    struct stat st {};
    path = lstat(published.c_str(), &st) == 0 ? published : "/dev/ttyS" + std::to_string(n - 1);
    return OpenPath(path, error);
}

SerialPort* SerialPort::OpenPath(const std::string& devicePath, int& error) {
    int fd = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // A regular file or another device would take the line settings and
    // exchanges without complaint and never answer.
    if (!isatty(fd)) {
        error = ENOTTY;
        close(fd);
        return nullptr;
    }
    // flock keeps out every other user of this library (also root, whom the
    // terminal's own exclusive flag does not stop); TIOCEXCL keeps out other
    // programs that open the terminal.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = (errno == EWOULDBLOCK) ? EBUSY : errno;
        close(fd);
        return nullptr;
    }
    bool exclusive = ioctl(fd, TIOCEXCL) == 0;
    // A freshly opened port starts empty, as the serial driver of the
    // original platform gives it: nothing a previous session left unread.
    tcflush(fd, TCIOFLUSH);
    error = 0;
    return new SerialPort(std::unique_ptr<Native>(new Native{fd, exclusive}));
}

SerialPort* AdoptSerialDescriptor(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    return new SerialPort(std::unique_ptr<SerialPort::Native>(new SerialPort::Native{fd, false}));
}

SerialPort::~SerialPort() {
    if (m_Native->exclusive) {
        // The flag belongs to the terminal, not to this descriptor: clear it
        // or the next session cannot open a line the emulator keeps open.
        ioctl(m_Native->fd, TIOCNXCL);
    }
    close(m_Native->fd);
}

int SerialPort::GetLineSettings(SerialLineSettings& s) const {
    termios t{};
    if (tcgetattr(m_Native->fd, &t) != 0) {
        return errno;
    }
    s.baudRate = RateForCode(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        s.byteSize = 5;
        break;
    case CS6:
        s.byteSize = 6;
        break;
    case CS7:
        s.byteSize = 7;
        break;
    default:
        s.byteSize = 8;
        break;
    }
    s.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 1 : 2) : 0;
    s.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    s.binary = !(t.c_lflag & ICANON) && !(t.c_oflag & OPOST);
    s.parityCheck = (t.c_iflag & INPCK) != 0;
    s.outxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    s.outX = (t.c_iflag & IXON) != 0;
    s.inX = (t.c_iflag & IXOFF) != 0;
    int lines = 0;
    if (ioctl(m_Native->fd, TIOCMGET, &lines) == 0) {
        s.dtrControl = (lines & TIOCM_DTR) ? 1 : 0;
        s.rtsControl = s.outxCtsFlow ? 2 : ((lines & TIOCM_RTS) ? 1 : 0);
    }
    return 0;
}

int SerialPort::SetLineSettings(const SerialLineSettings& s) {
    termios t{};
    if (tcgetattr(m_Native->fd, &t) != 0) {
        return errno;
    }
    speed_t code;
    if (!CodeForRate(s.baudRate, code)) {
        return EINVAL;
    }
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (s.binary) {
        t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL);
        t.c_oflag &= ~OPOST;
        t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    }
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CSIZE;
    t.c_cflag |= s.byteSize == 5 ? CS5 : s.byteSize == 6 ? CS6 : s.byteSize == 7 ? CS7 : CS8;
    t.c_cflag &= ~(PARENB | PARODD);
    if (s.parity != 0) {
        t.c_cflag |= PARENB | (s.parity == 1 ? PARODD : 0);
    }
    if (s.parityCheck) {
        t.c_iflag |= INPCK;
    } else {
        t.c_iflag &= ~INPCK;
    }
    if (s.stopBits == 2) {
        t.c_cflag |= CSTOPB;
    } else {
        t.c_cflag &= ~CSTOPB;
    }
    if (s.outxCtsFlow || s.rtsControl == 2) {
        t.c_cflag |= CRTSCTS;
    } else {
        t.c_cflag &= ~CRTSCTS;
    }
    t.c_iflag = s.outX ? (t.c_iflag | IXON) : (t.c_iflag & ~IXON);
    t.c_iflag = s.inX ? (t.c_iflag | IXOFF) : (t.c_iflag & ~IXOFF);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(m_Native->fd, TCSANOW, &t) != 0) {
        return errno;
    }
    // A pseudo-terminal or an adapter without modem lines refuses these;
    // there is no line to drive then, which is what "disabled" asks for.
    int dtr = TIOCM_DTR;
    if (ioctl(m_Native->fd, s.dtrControl ? TIOCMBIS : TIOCMBIC, &dtr) != 0 && errno != ENOTTY &&
        errno != EINVAL) {
        return errno;
    }
    if (s.rtsControl != 2) {
        int rts = TIOCM_RTS;
        if (ioctl(m_Native->fd, s.rtsControl ? TIOCMBIS : TIOCMBIC, &rts) != 0 && errno != ENOTTY &&
            errno != EINVAL) {
            return errno;
        }
    }
    return 0;
}

int SerialPort::GetTimeouts(SerialTimeouts& timeouts) const {
    timeouts = m_Timeouts;
    return 0;
}

int SerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
    m_Timeouts = timeouts;
    return 0;
}

int SerialPort::Read(void* buffer, uint32_t length, uint32_t& transferred) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    transferred = 0;
    if (length == 0) {
        return 0;
    }
    // What the last read brought in and covers the request needs no clock:
    // an XModem block is read a byte at a time from one chunk.
    if (m_ReadAhead.size() - m_ReadPos >= length) {
        std::memcpy(out, m_ReadAhead.data() + m_ReadPos, length);
        m_ReadPos += length;
        transferred = length;
        return 0;
    }
    const int64_t start = NowMs();
    const int64_t total =
        int64_t(m_Timeouts.readTotalMultiplier) * length + m_Timeouts.readTotalConstant;
    const bool availableOnly = m_Timeouts.readInterval == kReadAvailableOnly && total == 0;
    int64_t lastByte = start;
    for (;;) {
        size_t avail = m_ReadAhead.size() - m_ReadPos;
        if (avail > 0) {
            size_t take = std::min<size_t>(avail, length - transferred);
            std::memcpy(out + transferred, m_ReadAhead.data() + m_ReadPos, take);
            m_ReadPos += take;
            transferred += uint32_t(take);
            lastByte = NowMs();
            if (transferred == length) {
                return 0;
            }
        }
        int64_t deadline = INT64_MAX;
        if (total > 0) {
            deadline = start + total;
        }
        if (m_Timeouts.readInterval != 0 && transferred > 0) {
            deadline = std::min<int64_t>(deadline, lastByte + m_Timeouts.readInterval);
        }
        int64_t wait = -1;
        if (availableOnly) {
            wait = 0;
        } else if (deadline != INT64_MAX) {
            wait = deadline - NowMs();
            if (wait <= 0) {
                return 0;
            }
        }
        int ev = PollOne(m_Native->fd, POLLIN, wait);
        if (ev < 0) {
            return -ev;
        }
        if (ev == 0) {
            return 0;
        }
        if (availableOnly && !(ev & POLLIN) && transferred > 0) {
            return 0;
        }
        if (ev & POLLNVAL) {
            return EBADF;
        }
        uint8_t chunk[4096];
        ssize_t n = read(m_Native->fd, chunk, sizeof chunk);
        if (n > 0) {
            m_ReadAhead.assign(chunk, chunk + n);
            m_ReadPos = 0;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        }
        // End of file on a terminal, or EIO: the other end hung up.
        return n == 0 ? EIO : errno;
    }
}

int SerialPort::Write(const void* buffer, uint32_t length, uint32_t& transferred) {
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    transferred = 0;
    const int64_t start = NowMs();
    const int64_t total =
        int64_t(m_Timeouts.writeTotalMultiplier) * length + m_Timeouts.writeTotalConstant;
    while (transferred < length) {
        ssize_t n = write(m_Native->fd, in + transferred, length - transferred);
        if (n > 0) {
            transferred += uint32_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return errno;
        }
        int64_t wait = total > 0 ? start + total - NowMs() : -1;
        if (total > 0 && wait <= 0) {
            return 0;
        }
        int ev = PollOne(m_Native->fd, POLLOUT, wait);
        if (ev < 0) {
            return -ev;
        }
        if (ev == 0) {
            return 0;
        }
        if (ev & (POLLERR | POLLNVAL)) {
            return EIO;
        }
    }
    return 0;
}

int SerialPort::WaitReadable(SerialPort* const* ports, int count, int timeoutMs) {
    std::vector<pollfd> fds(static_cast<size_t>(count));
    int ready = 0;
    for (int i = 0; i < count; ++i) {
        fds[size_t(i)] = pollfd{ports[i]->m_Native->fd, POLLIN, 0};
        if (ports[i]->m_ReadPos < ports[i]->m_ReadAhead.size()) {
            ready |= 1 << i;
        }
    }
    for (;;) {
        int r = poll(fds.data(), nfds_t(count), ready ? 0 : timeoutMs);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return -1;
        }
        for (int i = 0; i < count; ++i) {
            // A hang-up counts as readable: the read reports it.
            if (fds[size_t(i)].revents != 0) {
                ready |= 1 << i;
            }
        }
        return ready;
    }
}

int SerialPort::Purge() {
    m_ReadAhead.clear();
    m_ReadPos = 0;
    return tcflush(m_Native->fd, TCIOFLUSH) == 0 ? 0 : errno;
}

} // namespace plat
