// Byte layout of the device service's main-pipe messages.
#include "handler/ServiceMessages.h"

#include "api/TarnAPI.h"

#include <cstring>

namespace corv_service {

namespace {

void PutWord(uint8_t* at, uint32_t value) {
    for (int b = 0; b < 4; ++b) {
        at[b] = static_cast<uint8_t>(value >> (8 * b));
    }
}

uint32_t GetWord(const uint8_t* at) {
    uint32_t value = 0;
    for (int b = 0; b < 4; ++b) {
        value |= static_cast<uint32_t>(at[b]) << (8 * b);
    }
    return value;
}

std::string BoundedText(const uint8_t* at, size_t size) {
    const void* nul = std::memchr(at, 0, size);
    const size_t length = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - at) : size;
    return std::string(reinterpret_cast<const char*>(at), length);
}

} // namespace

void PackRequest(uint32_t code, uint32_t argument, const char* caller, uint8_t out[kRequestSize]) {
    std::memset(out, 0, kRequestSize);
    PutWord(out, code);
    PutWord(out + 4, argument);
    if (caller) {
        const size_t length = strnlen(caller, kCallerTextSize - 1);
        std::memcpy(out + 8, caller, length);
    }
}

uint32_t CountFromReply(const uint8_t reply[kCountReplySize]) {
    return GetWord(reply + 4);
}

DescribeReply ParseDescribeReply(const uint8_t reply[kDescribeReplySize]) {
    DescribeReply r;
    r.serviceWordA = GetWord(reply);
    r.sensorIndex = GetWord(reply + 4);
    r.linkType = GetWord(reply + 8);
    r.status = GetWord(reply + 2352);
    return r;
}

NamesReply ParseNamesReply(const uint8_t reply[kNamesReplySize]) {
    NamesReply r;
    r.serviceText = BoundedText(reply, kNameTextSize);
    r.pipeName = BoundedText(reply + kNameTextSize, kNameTextSize);
    return r;
}

int StatusFromService(uint32_t serviceStatus) {
    switch (serviceStatus) {
    case 0:
        return GEN_OK;
    case 2:
    case 3:
        return GEN_ERROR_DEVICE_NOT_READY;
    case 6:
        return GEN_ERROR_PIPE_READ;
    case 7:
        return GEN_ERROR_PIPE_WRITE;
    default:
        return GEN_ERROR_DEVICE_NOT_FOUND;
    }
}

std::string MainPipePath(const char* hostName) {
    return std::string("\\\\") + hostName + "\\PIPE\\CorvDeviceServiceMainPipe";
}

} // namespace corv_service
