// POSIX half of the owned file descriptor.
#include "platform/posix/FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace plat {
namespace posixio {

FileHandle::~FileHandle() {
    Close();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-assignment would close the descriptor and lose it.
    if (this != &other) {
        Close();
        m_Fd = other.m_Fd;
        other.m_Fd = -1;
    }
    return *this;
}

FileHandle FileHandle::Open(const char* path, int flags, unsigned mode) {
    return FileHandle(::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode)));
}

bool FileHandle::WriteAll(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_Fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as failure, so the loop cannot spin without progress. With
        // size 0 nothing is written and the result is true.
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool FileHandle::Sync() {
    return ::fsync(m_Fd) == 0;
}

bool FileHandle::Close() {
    if (m_Fd < 0)
        return true;
    const int fd = m_Fd;
    // Cleared before close(2), so the destructor or a second Close never closes a number the
    // system has since given to another file.
    m_Fd = -1;
    return ::close(fd) == 0;
}

} // namespace posixio
} // namespace plat
