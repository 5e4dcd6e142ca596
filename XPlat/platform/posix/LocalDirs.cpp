// POSIX half of the local folder helpers.
#include "platform/LocalDirs.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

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

bool CreateEmptyFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::close(fd);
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
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        bytes += n;
        size -= std::size_t(n);
    }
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
