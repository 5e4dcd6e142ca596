// The device service's main-pipe messages: the three requests and the fields
// of their replies this side reads. Pure functions of bytes, little-endian.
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
constexpr size_t kNamesReplySize = 520;
constexpr size_t kNameTextSize = 260;

// Caller texts the service sees in the requests.
constexpr const char* kCountCaller = "TarnDeviceHandler::GetNumDevices";
constexpr const char* kDeviceCaller = "TarnDeviceHandler::GetDevice";

// Builds a request: code, argument, caller text zero-padded to 256 bytes
// (a longer text is cut so the last byte stays zero).
void PackRequest(uint32_t code, uint32_t argument, const char* caller, uint8_t out[kRequestSize]);

// Reply to kCountSensors: the sensor count at offset 4.
uint32_t CountFromReply(const uint8_t reply[kCountReplySize]);

struct DescribeReply {
    uint32_t serviceWordA; // offset 0
    uint32_t sensorIndex;  // offset 4
    uint32_t linkType;     // offset 8
    uint32_t status;       // offset 2352
};
DescribeReply ParseDescribeReply(const uint8_t reply[kDescribeReplySize]);

// Reply to kSensorNames: two 260-byte texts, the service text then the pipe
// name. The texts come from outside; each is read only up to its first zero
// or its 260th byte.
struct NamesReply {
    std::string serviceText;
    std::string pipeName;
};
NamesReply ParseNamesReply(const uint8_t reply[kNamesReplySize]);

// Status the device API reports for a non-zero service status.
int StatusFromService(uint32_t serviceStatus);

// "\\HOST\PIPE\CorvDeviceServiceMainPipe".
std::string MainPipePath(const char* hostName);

} // namespace corv_service
