// Give-up marks on Linux: a regular file beside the sensor's lock file; its
// size says at once whether a mark is set.
#include "platform/ExchangeMark.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DeviceRoot.h"
#include "platform/NamedLock.h"
#include "platform/posix/FileHandle.h"

namespace plat {

struct ExchangeMarkFile {
    posixio::FileHandle file;
    // The size the file had when this handle last read or wrote it; the
    // sensor's lock keeps others from changing it in between.
    off_t size = -1;
};

namespace {

// A mark is a short text; anything longer is not one of ours.
constexpr off_t kMaxMarkBytes = 4096;

} // namespace

MarkHandle OpenExchangeMark(const std::string& lockName) {
    std::string folder;
    if (lockName.empty() || !EnsureDeviceSubfolder("lock", &folder)) {
        return kNoMark;
    }
    const std::string path = NamedLockFilePath(lockName) + ".mark";
    posixio::FileHandle file =
        posixio::FileHandle::Open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    struct stat st {};
    if (!file.IsOpen() || fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return kNoMark;
    }
    return new ExchangeMarkFile{std::move(file)};
}

bool ReadExchangeMark(MarkHandle mark, std::string* bytes) {
    bytes->clear();
    struct stat st {};
    if (mark == kNoMark || fstat(mark->file.Fd(), &st) != 0) {
        return false;
    }
    mark->size = st.st_size;
    if (st.st_size == 0) {
        return true;
    }
    if (st.st_size > kMaxMarkBytes) {
        return false;
    }
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t got =
            pread(mark->file.Fd(), &(*bytes)[done], bytes->size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    bytes->resize(done);
    return true;
}

bool WriteExchangeMark(MarkHandle mark, const std::string& bytes) {
    if (mark == kNoMark) {
        return false;
    }
    const int fd = mark->file.Fd();
    // The new text goes over the old one first and the file is cut to it
    // only then, so a mark never reads as empty while it is being replaced.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            mark->size = -1;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    const off_t size = static_cast<off_t>(bytes.size());
    if (mark->size < 0 || mark->size > size) {
        if (ftruncate(fd, size) != 0) {
            mark->size = -1;
            return false;
        }
    }
    mark->size = size;
    return true;
}

void CloseExchangeMark(MarkHandle mark) {
    delete mark;
}

} // namespace plat
