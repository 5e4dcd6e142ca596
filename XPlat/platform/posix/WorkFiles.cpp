// POSIX half of the work files.
#include "platform/WorkFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

void SetError(std::string* error, const char* what, int err) {
    if (error) {
        *error = std::string(what) + ": " + std::strerror(err);
    }
}

} // namespace

bool WorkFileCreate(const std::string& path, const void* data, size_t size, std::string* error) {
    // A stale entry goes first. When it is someone else's entry in a sticky
    // folder the unlink fails, and the exclusive create below refuses it.
    (void)::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, "create", errno);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetError(error, "write", errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        SetError(error, "close", errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

WorkFileRead WorkFileReadAll(const std::string& path, std::string& out, uint64_t maxBytes) {
    out.clear();
    // Non-blocking so that a FIFO put under the name cannot stall the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return WorkFileRead::OpenFailed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return WorkFileRead::OpenFailed;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return WorkFileRead::TooLarge;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return WorkFileRead::ReadFailed;
        }
        if (n == 0) {
            break;
        }
        data.append(buf, static_cast<size_t>(n));
        if (data.size() > maxBytes) {
            // It grew while being read.
            ::close(fd);
            return WorkFileRead::TooLarge;
        }
    }
    ::close(fd);
    out.swap(data);
    return WorkFileRead::Ok;
}

bool WorkFileRemove(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool PrintToText(const std::function<void(std::FILE*)>& print, std::string& out) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = ::open_memstream(&buffer, &size);
    if (!stream) {
        return false;
    }
    print(stream);
    const bool ok = std::fclose(stream) == 0;
    if (ok) {
        out.assign(buffer, size);
    }
    std::free(buffer);
    return ok;
}

} // namespace plat
