// Plain local files on Linux.
#include "platform/LocalFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteWithFlags(const std::string& path, const uint8_t* data, size_t size, int flags) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = WriteAll(fd, data, size);
    return close(fd) == 0 && ok;
}

} // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    data->clear();
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        data->insert(data->end(), buffer, buffer + n);
    }
    close(fd);
    return true;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data) {
    return WriteWithFlags(path, data.data(), data.size(), O_TRUNC);
}

bool AppendToFile(const std::string& path, const std::string& text) {
    return WriteWithFlags(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                          O_APPEND);
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectories(const std::string& path, unsigned mode) {
    if (path.empty()) {
        return false;
    }
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string parent = path.substr(0, pos);
        if (mkdir(parent.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
    }
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        return false;
    }
    return IsDirectory(path);
}

bool RemoveDirectory(const std::string& path) {
    return rmdir(path.c_str()) == 0 || errno == ENOENT;
}

} // namespace plat
