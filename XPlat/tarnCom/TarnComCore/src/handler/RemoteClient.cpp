// Remote-client lookup through the platform's XDClientName reader.
#include "handler/RemoteClient.h"

#include "platform/ClientName.h"

#include <cstring>
#include <string>

namespace {
// The value was historically read into a 512-byte buffer of wide characters.
constexpr size_t kMaxClientNameLength = 255;
} // namespace

void LookupRemoteClientName(char* dest, size_t size) {
    if (size == 0) {
        return;
    }
    std::memset(dest, 0, size);
    const std::string name = plat::LookupClientName();
    size_t length = name.size() < kMaxClientNameLength ? name.size() : kMaxClientNameLength;
    if (length > size - 1) {
        length = size - 1;
    }
    std::memcpy(dest, name.data(), length);
}
