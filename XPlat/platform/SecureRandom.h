// Random bytes from the operating system's cryptographic source.
#pragma once

#include <cstddef>

namespace plat {

// Fills buffer with length random bytes; false when the source failed.
bool SecureRandom(void* buffer, std::size_t length);

} // namespace plat
