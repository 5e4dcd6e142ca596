// System error texts on Linux: errno and strerror_r.
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace plat {

int LastSystemError() {
    return errno;
}

std::string SystemErrorText(int code) {
    char buffer[256] = {0};
    // The GNU variant may return a static text instead of filling buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (text == nullptr || *text == '\0') {
        return "Unknown error " + std::to_string(code);
    }
    return text;
}

} // namespace plat
