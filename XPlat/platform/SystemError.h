// System error codes and their texts.
#pragma once

#include <string>

namespace plat {

// The error code of the calling thread's last failed system call.
int LastSystemError();

// Readable English-or-locale text for a system error code (never empty).
std::string SystemErrorText(int code);

} // namespace plat
