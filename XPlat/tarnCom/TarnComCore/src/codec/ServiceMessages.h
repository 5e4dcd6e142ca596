// The device service's main-pipe messages, both ends: the three requests and
// their replies. The client (device handler) packs requests and parses
// replies; the service (the emulator's) parses requests and packs replies.
// Pure functions of bytes, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corv_service {

enum RequestCode : uint32_t {
    kCountSensors = 0,
    kSensorNames = 1,
    kDescribeSensor = 2,
};

constexpr size_t kRequestSize = 264;
constexpr size_t kCallerTextSize = 256;
constexpr size_t kCountReplySize = 264;
constexpr size_t kDescribeReplySize = 2356;
constexpr size_t kDescribeStatusOffset = 2352;
constexpr size_t kNamesReplySize = 520;
constexpr size_t kNameTextSize = 260;

// The main pipe's name, and the caller texts the service sees in the requests.
constexpr const char* kMainPipeName = "CorvDeviceServiceMainPipe";
constexpr const char* kCountCaller = "TarnDeviceHandler::GetNumDevices";
constexpr const char* kDeviceCaller = "TarnDeviceHandler::GetDevice";

// "\\HOST\PIPE\CorvDeviceServiceMainPipe".
std::string MainPipePath(const char* hostName);

// ---- requests ----

// Builds a request: code, argument, caller text zero-padded to 256 bytes
// (a longer text is cut so the last byte stays zero).
void PackRequest(uint32_t code, uint32_t argument, const char* caller, uint8_t out[kRequestSize]);

struct Request {
    uint32_t code;
    uint32_t argument;
    std::string caller; // up to its first zero or the field's end
};
Request ParseRequest(const uint8_t request[kRequestSize]);

// ---- replies ----

// Reply to kCountSensors: the sensor count at offset 4, the rest zero.
void PackCountReply(uint32_t count, uint8_t out[kCountReplySize]);
uint32_t CountFromReply(const uint8_t reply[kCountReplySize]);

// Reply to kDescribeSensor; every other byte is zero.
struct DescribeReply {
    uint32_t serviceWordA; // offset 0
    uint32_t sensorIndex;  // offset 4
    uint32_t linkType;     // offset 8
    uint32_t status;       // offset 2352
};
void PackDescribeReply(const DescribeReply& d, uint8_t out[kDescribeReplySize]);
DescribeReply ParseDescribeReply(const uint8_t reply[kDescribeReplySize]);

// Reply to kSensorNames: two 260-byte texts, the service text then the pipe
// name. Packing cuts each text to 259 bytes so a zero follows. The texts come
// from outside; parsing reads each only up to its first zero or its 260th
// byte.
struct NamesReply {
    std::string serviceText;
    std::string pipeName;
};
void PackNamesReply(const NamesReply& n, uint8_t out[kNamesReplySize]);
NamesReply ParseNamesReply(const uint8_t reply[kNamesReplySize]);

} // namespace corv_service
