// An owned descriptor of an open local file, closed when it goes out of
// scope. Internal to the POSIX half of the platform layer.
#pragma once

#include <cstddef>

namespace plat {
namespace posixio {

class FileHandle {
public:
    FileHandle() = default;
    // Takes over fd (which may be negative: not open).
    explicit FileHandle(int fd) : m_Fd(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : m_Fd(other.m_Fd) { other.m_Fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;

    // Opens path with open(2)'s flags (O_CLOEXEC is always added); not open
    // afterwards on failure, with errno set.
    static FileHandle Open(const char* path, int flags, unsigned mode = 0);

    bool IsOpen() const { return m_Fd >= 0; }
    int Fd() const { return m_Fd; }

    // Writes all size bytes, going on after short writes and interruptions.
    bool WriteAll(const void* data, size_t size);

    // Flushes the file's data to the disk.
    bool Sync();

    // Closes now; false when the close reported an error (the descriptor is
    // gone either way).
    bool Close();

private:
    int m_Fd = -1;
};

} // namespace posixio
} // namespace plat
