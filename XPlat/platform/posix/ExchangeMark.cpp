// Give-up marks on Linux: a small file beside the sensor's lock file, mapped
// shared into every process that opens it. Reading and setting the mark are
// then plain memory accesses (the sensor's flock-based lock orders them
// between processes), so an exchange in step pays no system call for it,
// and what a process wrote stays for the next one even if it is killed.
#include "platform/ExchangeMark.h"

#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DeviceRoot.h"
#include "platform/NamedLock.h"
#include "platform/posix/FileHandle.h"

namespace plat {

namespace {

// Room for a mark's text and the zero byte that ends it; an empty text (a
// zero first byte) is no mark.
constexpr size_t kMarkBytes = 512;

} // namespace

struct ExchangeMarkFile {
    char* bytes = nullptr; // kMarkBytes, mapped shared
    ~ExchangeMarkFile() {
        if (bytes != nullptr) {
            munmap(bytes, kMarkBytes);
        }
    }
};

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
    // Only ever grown, so a process that maps it meanwhile keeps its pages.
    if (st.st_size < static_cast<off_t>(kMarkBytes) &&
        ftruncate(file.Fd(), static_cast<off_t>(kMarkBytes)) != 0) {
        return kNoMark;
    }
    void* bytes = mmap(nullptr, kMarkBytes, PROT_READ | PROT_WRITE, MAP_SHARED, file.Fd(), 0);
    if (bytes == MAP_FAILED) {
        return kNoMark;
    }
    auto* mark = new ExchangeMarkFile;
    mark->bytes = static_cast<char*>(bytes);
    return mark;
}

bool ReadExchangeMark(MarkHandle mark, std::string* bytes) {
    bytes->clear();
    if (mark == kNoMark) {
        return false;
    }
    if (mark->bytes[0] != '\0') {
        // A text cut short by a process that ended while writing it reads
        // as whatever it holds; the reader does not take it for a mark.
        bytes->assign(mark->bytes, strnlen(mark->bytes, kMarkBytes));
    }
    return true;
}

bool WriteExchangeMark(MarkHandle mark, const std::string& bytes) {
    if (mark == kNoMark || bytes.size() >= kMarkBytes) {
        return false;
    }
    if (bytes.empty()) {
        mark->bytes[0] = '\0';
        return true;
    }
    // The first byte last: until then the old mark (or none) is what reads.
    std::memcpy(mark->bytes + 1, bytes.data() + 1, bytes.size() - 1);
    mark->bytes[bytes.size()] = '\0';
    mark->bytes[0] = bytes[0];
    return true;
}

void CloseExchangeMark(MarkHandle mark) {
    delete mark;
}

} // namespace plat
