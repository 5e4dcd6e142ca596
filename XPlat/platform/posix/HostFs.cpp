// POSIX half of HostFs: lstat/opendir/openat-free plain calls, O_NOFOLLOW on
// the final component, mkstemp + fsync + rename for atomic replacement.
#include "platform/HostFs.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

HostKind KindOf(mode_t mode) {
    if (S_ISREG(mode))
        return HostKind::File;
    if (S_ISDIR(mode))
        return HostKind::Directory;
    if (S_ISLNK(mode))
        return HostKind::Link;
    return HostKind::Other;
}

std::string Join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string DirName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool HostStat(const std::string& path, HostEntry& out) {
    out = HostEntry{};
    out.name = BaseName(path);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            out.kind = HostKind::Missing;
            return true;
        }
        return false;
    }
    out.kind = KindOf(st.st_mode);
    out.size = out.kind == HostKind::File ? static_cast<uint64_t>(st.st_size) : 0;
    out.mtime = static_cast<int64_t>(st.st_mtime);
    return true;
}

bool HostListDir(const std::string& path, std::vector<HostEntry>& out) {
    out.clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool ok = true;
    for (;;) {
        errno = 0;
        struct dirent* de = ::readdir(dir);
        if (!de) {
            ok = errno == 0;
            break;
        }
        std::string name = de->d_name;
        if (name == "." || name == "..")
            continue;
        HostEntry entry;
        if (!HostStat(Join(path, name), entry))
            continue;
        if (entry.kind == HostKind::Missing) // removed while listing
            continue;
        entry.name = name;
        out.push_back(entry);
    }
    ::closedir(dir);
    return ok;
}

bool HostRealPath(const std::string& path, std::string& out) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    out = resolved;
    std::free(resolved);
    return true;
}

bool HostReadFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return false;
    }
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the file shrank: keep what is there
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

bool HostWriteFileAtomic(const std::string& path, const uint8_t* data, size_t size,
                         const std::string& tempPrefix) {
    std::string tmpl = Join(DirName(path), tempPrefix + "XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, data, size) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool HostRemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool HostRemoveDir(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool HostClearDir(const std::string& path) {
    std::vector<HostEntry> entries;
    if (!HostListDir(path, entries))
        return false;
    bool ok = true;
    for (const HostEntry& e : entries) {
        std::string child = Join(path, e.name);
        if (e.kind == HostKind::Directory)
            ok = HostClearDir(child) && HostRemoveDir(child) && ok;
        else
            ok = HostRemoveFile(child) && ok;
    }
    return ok;
}

bool HostMakeDir(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HostCopyTree(const std::string& from, const std::string& to) {
    std::vector<HostEntry> entries;
    if (!HostListDir(from, entries))
        return false;
    for (const HostEntry& e : entries) {
        std::string src = Join(from, e.name), dst = Join(to, e.name);
        if (e.kind == HostKind::Directory) {
            if (!HostMakeDir(dst) || !HostCopyTree(src, dst))
                return false;
        } else if (e.kind == HostKind::File) {
            std::vector<uint8_t> data;
            if (!HostReadFile(src, data, UINT64_MAX) ||
                !HostWriteFileAtomic(dst, data.data(), data.size(), ".copy-"))
                return false;
        }
    }
    return true;
}

} // namespace plat
