// The device service's main-pipe messages: what each end packs, checked at
// its byte offsets, and read back by the other end's parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/Bytes.h"
#include "codec/ServiceMessages.h"

namespace {

using namespace corv_service;
using Bytes = std::vector<uint8_t>;

// The word order itself is checked against literal bytes in BytesTest.cpp.
uint32_t WordAt(const Bytes& b, size_t at) {
    return codec::GetLe32(b.data() + at);
}

// Every byte outside [from, to) ranges is zero.
void ExpectZeroOutside(const Bytes& b, std::vector<std::pair<size_t, size_t>> used) {
    for (size_t i = 0; i < b.size(); ++i) {
        bool inside = false;
        for (const auto& u : used) {
            inside = inside || (i >= u.first && i < u.second);
        }
        if (!inside) {
            ASSERT_EQ(b[i], 0) << "byte " << i;
        }
    }
}

TEST(ServiceMessages, MainPipePathNamesTheHost) {
    EXPECT_EQ(MainPipePath("."), "\\\\.\\PIPE\\CorvDeviceServiceMainPipe");
    EXPECT_EQ(MainPipePath("HOST7"), "\\\\HOST7\\PIPE\\CorvDeviceServiceMainPipe");
}

struct RequestCase {
    const char* name;
    uint32_t code, argument;
    const char* caller;
    std::string callerOnWire; // what the service reads back
};

class ServiceRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ServiceRequest, PackedByTheClientReadByTheService) {
    const RequestCase& c = GetParam();
    Bytes out(kRequestSize, 0xEE);
    PackRequest(c.code, c.argument, c.caller, out.data());
    EXPECT_EQ(WordAt(out, 0), c.code);
    EXPECT_EQ(WordAt(out, 4), c.argument);
    EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 8 + c.callerOnWire.size()),
              c.callerOnWire);
    ExpectZeroOutside(out, {{0, 8 + c.callerOnWire.size()}});

    const Request r = ParseRequest(out.data());
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.argument, c.argument);
    EXPECT_EQ(r.caller, c.callerOnWire);
}

const std::string kLong(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceRequest,
    ::testing::Values(
        RequestCase{"Count", kCountSensors, 0, kCountCaller, kCountCaller},
        RequestCase{"Describe", kDescribeSensor, 0x01020304, kDeviceCaller, kDeviceCaller},
        RequestCase{"Names", kSensorNames, 7, kDeviceCaller, kDeviceCaller},
        RequestCase{"NoCaller", kCountSensors, 0, nullptr, ""},
        // Cut so that the field's last byte stays zero.
        RequestCase{"LongCaller", kSensorNames, 1, kLong.c_str(), std::string(255, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

// A request from outside whose caller field holds no zero: the service reads
// the whole field and nothing past it.
TEST(ServiceMessages, UnterminatedCallerStopsAtTheFieldEnd) {
    Bytes request(kRequestSize, 'c');
    request[0] = 2;
    request[1] = request[2] = request[3] = 0;
    const Request r = ParseRequest(request.data());
    EXPECT_EQ(r.code, 2u);
    EXPECT_EQ(r.caller, std::string(kRequestSize - 8, 'c'));
}

TEST(ServiceMessages, CountReply) {
    Bytes out(kCountReplySize, 0xEE);
    PackCountReply(0x00030201, out.data());
    EXPECT_EQ(WordAt(out, 4), 0x00030201u);
    ExpectZeroOutside(out, {{4, 8}});
    EXPECT_EQ(CountFromReply(out.data()), 0x00030201u);
}

TEST(ServiceMessages, DescribeReply) {
    const DescribeReply d{0x5E000002, 4, 3, 0x80000007};
    Bytes out(kDescribeReplySize, 0xEE);
    PackDescribeReply(d, out.data());
    EXPECT_EQ(WordAt(out, 0), 0x5E000002u);
    EXPECT_EQ(WordAt(out, 4), 4u);
    EXPECT_EQ(WordAt(out, 8), 3u);
    EXPECT_EQ(WordAt(out, 2352), 0x80000007u);
    ExpectZeroOutside(out, {{0, 12}, {2352, 2356}});

    const DescribeReply back = ParseDescribeReply(out.data());
    EXPECT_EQ(back.serviceWordA, d.serviceWordA);
    EXPECT_EQ(back.sensorIndex, d.sensorIndex);
    EXPECT_EQ(back.linkType, d.linkType);
    EXPECT_EQ(back.status, d.status);
}

TEST(ServiceMessages, NamesReplyCutsEachTextToLeaveAZero) {
    const struct {
        std::string serviceText, pipeName;
        std::string readBackService, readBackPipe;
    } cases[] = {
        {"Emulated sensor 0", "CorvSensor0", "Emulated sensor 0", "CorvSensor0"},
        {"", "", "", ""},
        {std::string(259, 's'), std::string(260, 'p'), std::string(259, 's'),
         std::string(259, 'p')},
        {kLong, kLong, std::string(259, 'x'), std::string(259, 'x')},
    };
    for (const auto& c : cases) {
        Bytes out(kNamesReplySize, 0xEE);
        PackNamesReply({c.serviceText, c.pipeName}, out.data());
        EXPECT_EQ(std::string(out.begin(), out.begin() + c.readBackService.size()),
                  c.readBackService);
        EXPECT_EQ(std::string(out.begin() + 260, out.begin() + 260 + c.readBackPipe.size()),
                  c.readBackPipe);
        ExpectZeroOutside(out, {{0, c.readBackService.size()}, {260, 260 + c.readBackPipe.size()}});
        const NamesReply back = ParseNamesReply(out.data());
        EXPECT_EQ(back.serviceText, c.readBackService);
        EXPECT_EQ(back.pipeName, c.readBackPipe);
    }
}

// Texts from outside that fill their fields: each is read up to the field's
// end and no further.
TEST(ServiceMessages, UnterminatedNamesStopAtTheFieldEnds) {
    Bytes reply(kNamesReplySize, 'a');
    std::fill(reply.begin() + 260, reply.end(), 'b');
    const NamesReply n = ParseNamesReply(reply.data());
    EXPECT_EQ(n.serviceText, std::string(260, 'a'));
    EXPECT_EQ(n.pipeName, std::string(260, 'b'));
}

} // namespace
