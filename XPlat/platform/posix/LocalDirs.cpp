// POSIX half of the local folder helpers.
#include "platform/LocalDirs.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

int OpenNew(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool MakeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    struct stat st;
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ListResult ListDirectory(const std::string& path, std::vector<LocalEntry>* entries) {
    entries->clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return ListResult::OpenFailed;
    ListResult result = ListResult::Ok;
    for (;;) {
        errno = 0;
        struct dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                result = ListResult::ReadFailed;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        LocalEntryKind kind = LocalEntryKind::Other;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode))
                kind = LocalEntryKind::Directory;
            else if (S_ISREG(st.st_mode))
                kind = LocalEntryKind::File;
        }
        entries->push_back({name, kind});
    }
    ::closedir(dir);
    return result;
}

bool RemoveNonDirectory(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool RemoveEmptyDirectory(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool CreateUniqueFile(const std::string& prefix, std::string* path) {
    // The tail only has to differ from what is there: the exclusive create
    // decides, and a taken name just moves on to the next.
    static std::atomic<unsigned long> counter{0};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long seed =
        static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 16);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tail[32];
        std::snprintf(tail, sizeof tail, "%06lx", (seed + 7919ul * ++counter) & 0xFFFFFFul);
        const std::string candidate = prefix + tail;
        const int fd = OpenNew(candidate);
        if (fd >= 0) {
            *path = candidate;
            if (::close(fd) == 0)
                return true;
            ::unlink(candidate.c_str());
            return false;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool WriteNewLocalFile(const std::string& path, const void* data, std::size_t size) {
    const int fd = OpenNew(path);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, data, size);
    if (::close(fd) == 0 && written)
        return true;
    ::unlink(path.c_str());
    return false;
}

bool IsLocalFolder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MoveLocalFileIntoPlace(const std::string& from, const std::string& to) {
    if (!SyncPath(from, 0) || ::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // The move is made; a folder that cannot be synced only leaves it to
    // the system to write the folder later.
    (void)SyncPath(FolderOf(to), O_DIRECTORY);
    return true;
}

bool WriteLocalFile(const std::string& path, const void* data, std::size_t size) {
    return WriteLocalFile(path, data, size, nullptr);
}

bool WriteLocalFile(const std::string& path, const void* data, std::size_t size,
                    LocalFileStamp* stamp) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, data, size);
    struct stat st;
    if (ok && stamp) {
        ok = ::fstat(fd, &st) == 0;
        if (ok) {
            stamp->mode = std::uint32_t(st.st_mode);
            stamp->modified = st.st_mtime;
        }
    }
    return ::close(fd) == 0 && ok;
}

} // namespace plat
