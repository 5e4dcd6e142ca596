// Standard streams on POSIX: the null device is /dev/null; memory streams
// are open_memstream.
#include "platform/StdStreams.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

bool DiscardStandardOutput() {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        return false;
    }
    const bool ok = dup2(null, STDOUT_FILENO) >= 0;
    close(null);
    return ok;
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

std::FILE* DivertStandardOutputToError() {
    std::fflush(stdout);
    const int results = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (results < 0) {
        return nullptr;
    }
    std::FILE* stream = fdopen(results, "w");
    if (!stream) {
        close(results);
        return nullptr;
    }
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fclose(stream);
        return nullptr;
    }
    // What still goes to standard output now shares the terminal or file of
    // standard error; unbuffered, it lands there in the order it was written.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    return stream;
}

bool StandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

} // namespace plat
