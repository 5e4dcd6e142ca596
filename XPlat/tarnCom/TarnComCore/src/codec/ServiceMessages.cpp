// Byte layout of the device service's main-pipe messages.
#include "codec/ServiceMessages.h"

#include "codec/Bytes.h"

#include <cstring>

namespace corv_service {

namespace {

// Copies at most size - 1 bytes of text to a zero-filled field of size bytes.
void PutText(uint8_t* field, size_t size, const char* text, size_t length) {
    std::memcpy(field, text, length < size ? length : size - 1);
}

} // namespace

std::string MainPipePath(const char* hostName) {
    return std::string("\\\\") + hostName + "\\PIPE\\" + kMainPipeName;
}

void PackRequest(uint32_t code, uint32_t argument, const char* caller, uint8_t out[kRequestSize]) {
    std::memset(out, 0, kRequestSize);
    codec::PutLe32(out, code);
    codec::PutLe32(out + 4, argument);
    if (caller) {
        size_t length = 0;
        while (length < kCallerTextSize - 1 && caller[length] != 0) {
            ++length;
        }
        PutText(out + 8, kCallerTextSize, caller, length);
    }
}

Request ParseRequest(const uint8_t request[kRequestSize]) {
    Request r;
    r.code = codec::GetLe32(request);
    r.argument = codec::GetLe32(request + 4);
    r.caller = codec::BoundedText(request + 8, kRequestSize - 8);
    return r;
}

void PackCountReply(uint32_t count, uint8_t out[kCountReplySize]) {
    std::memset(out, 0, kCountReplySize);
    codec::PutLe32(out + 4, count);
}

uint32_t CountFromReply(const uint8_t reply[kCountReplySize]) {
    return codec::GetLe32(reply + 4);
}

void PackDescribeReply(const DescribeReply& d, uint8_t out[kDescribeReplySize]) {
    std::memset(out, 0, kDescribeReplySize);
    codec::PutLe32(out, d.serviceWordA);
    codec::PutLe32(out + 4, d.sensorIndex);
    codec::PutLe32(out + 8, d.linkType);
    codec::PutLe32(out + kDescribeStatusOffset, d.status);
}

DescribeReply ParseDescribeReply(const uint8_t reply[kDescribeReplySize]) {
    DescribeReply r;
    r.serviceWordA = codec::GetLe32(reply);
    r.sensorIndex = codec::GetLe32(reply + 4);
    r.linkType = codec::GetLe32(reply + 8);
    r.status = codec::GetLe32(reply + kDescribeStatusOffset);
    return r;
}

void PackNamesReply(const NamesReply& n, uint8_t out[kNamesReplySize]) {
    std::memset(out, 0, kNamesReplySize);
    PutText(out, kNameTextSize, n.serviceText.data(), n.serviceText.size());
    PutText(out + kNameTextSize, kNameTextSize, n.pipeName.data(), n.pipeName.size());
}

NamesReply ParseNamesReply(const uint8_t reply[kNamesReplySize]) {
    NamesReply r;
    r.serviceText = codec::BoundedText(reply, kNameTextSize);
    r.pipeName = codec::BoundedText(reply + kNameTextSize, kNameTextSize);
    return r;
}

} // namespace corv_service
