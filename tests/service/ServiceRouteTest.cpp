// The device service route through a real emulated service: the handler's
// main-pipe queries, TransportSE on a sensor pipe, and the fallbacks to USB.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "ServiceFixture.h"
#include "TestFiles.h"

using servicetest::HandlerOpen;
using servicetest::ServiceTest;

namespace {

// A bare Atomic_Get_Config request packet (magic, opcode 73, status, no payload).
const uint8_t kGetConfigRequest[] = {0x0D, 0x56, 73, 0, 0, 0, 0, 0, 0, 0, 0, 0};

} // namespace

// Follows one piped sensor from open to close through the public calls, then reads the emulator's
// log to prove which queries were made and in what order.
TEST_F(ServiceTest, OpensAndQueriesASensorOnItsOwnPipe) {
    StartEmulator(
        {"--service", "--service-sensor", "3", "--image", "IMG", "--serial-number", "4321"});

    TarnConnection conn{};
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    TarnConfigRecord config{};
    EXPECT_EQ(Tarn_Get_Config(&conn, &config), GEN_OK);
    EXPECT_EQ(config.serialNumber, 4321);

    std::vector<unsigned char> data(TARN_FILE_READ_DEFAULT_CAPACITY);
    TarnFileAttributes attrs{};
    // The size passed for the name includes the terminating zero: 19 characters plus one gives 20.
    const char name[] = "A:/config/FWIni.xml";
    ASSERT_EQ(Tarn_File_Read(&conn, name, sizeof name, data.data(), &attrs), GEN_OK);
    const std::string expected =
        corvtest::ReadAll(corvtest::SourcePath("emulator/images/sample/config/FWIni.xml"));
    // The size is asserted first because the next check builds a string of that many bytes from
    // the buffer.
    ASSERT_EQ(attrs.size, expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data.data()), attrs.size), expected);
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);

    // Describe, then the names of a piped sensor, then the count the handler
    // checks the index against, each with the caller text of its query.
    const std::vector<std::string> main = LogLines("service main");
    // A wrong count must stop the test here, since the lines below index the vector directly.
    ASSERT_EQ(main.size(), 3u);
    EXPECT_EQ(main[0], "service main code=2 argument=0 caller=TarnDeviceHandler::GetDevice");
    EXPECT_EQ(main[1], "service main code=1 argument=0 caller=TarnDeviceHandler::GetDevice");
    EXPECT_EQ(main[2], "service main code=0 argument=0 caller=TarnDeviceHandler::GetNumDevices");
    // The space at the end of the prefix keeps a longer pipe name, such as one ending in 01, from
    // matching. The two exchanges are the configuration query, opcode 73, and the file read.
    const std::vector<std::string> exchanges = LogLines("service CorvSensor0 ");
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(corvtest::LogField(exchanges[0], "op"), "73");
    EXPECT_TRUE(LogLines("usb ").empty());
}

// The second connection is used before the first and closed while the first is still open, so
// replies sent to the wrong connection or a close that takes down both would show up here.
TEST_F(ServiceTest, TwoOpenConnectionsToOneSensorAreServedSideBySide) {
    StartEmulator({"--service", "--service-sensor", "3", "--image", "IMG"});
    TarnConnection first{}, second{};
    ASSERT_EQ(Tarn_Open(&first), GEN_OK);
    ASSERT_EQ(Tarn_Open(&second), GEN_OK);
    TarnConfigRecord config{};
    EXPECT_EQ(Tarn_Get_Config(&second, &config), GEN_OK);
    EXPECT_EQ(Tarn_Get_Config(&first, &config), GEN_OK);
    Tarn_Close(&second);
    EXPECT_EQ(Tarn_Get_Config(&first, &config), GEN_OK);
    Tarn_Close(&first);
}

// The part after the colon picks the USB sensor: "0:1" leads to USB index 1, the one with serial
// 22. With no colon, as in "1", the open reaches index 0, serial 11.
struct UsbLinkCase {
    const char* first;  // --service-sensor value of the service's sensor 0
    const char* second; // and of its sensor 1
    int serial;         // serial number of the USB sensor Tarn_Open must reach
};

class ServiceUsbLink : public ServiceTest, public ::testing::WithParamInterface<UsbLinkCase> {};

TEST_P(ServiceUsbLink, SensorReportedWithAUsbLinkIsOpenedOverUsbAtTheServiceIndex) {
    // Options after a declaration belong to that sensor, so USB sensor a gets serial 11 and b gets
    // 22. The serial read back later tells which of the two was opened.
    StartEmulator({"--usb", "a", "--image", "IMG", "--serial-number", "11", "--usb", "b", "--image",
                   "IMG", "--serial-number", "22", "--service", "--service-sensor",
                   GetParam().first, "--service-sensor", GetParam().second});
    TarnConnection conn{};
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
    TarnConfigRecord config{};
    EXPECT_EQ(Tarn_Get_Config(&conn, &config), GEN_OK);
    EXPECT_EQ(config.serialNumber, GetParam().serial);
    Tarn_Close(&conn);
    // A describe request and the handler's count: no names are asked for a
    // USB-linked sensor.
    const std::vector<std::string> main = LogLines("service main");
    // Code 2 is the describe request and code 0 the count. A piped sensor would add a names
    // request, code 1, between them.
    ASSERT_EQ(main.size(), 2u);
    EXPECT_EQ(corvtest::LogField(main[0], "code"), "2");
    EXPECT_EQ(corvtest::LogField(main[1], "code"), "0");
    EXPECT_FALSE(LogLines("usb ").empty());
}

INSTANTIATE_TEST_SUITE_P(Links, ServiceUsbLink,
                         ::testing::Values(UsbLinkCase{"0:1", "0:0", 22},
                                           UsbLinkCase{"2:0", "1:1", 11},
                                           UsbLinkCase{"1", "1", 11}),
                         [](const ::testing::TestParamInfo<UsbLinkCase>& info) {
                             // Only the first character of the value is used because a colon is
                             // not allowed in a test name. The number after _Usb is the row index,
                             // not the USB index: the row "2:0" becomes ServiceSensor0At2_Usb1.
                             return "ServiceSensor0At" +
                                    std::string(info.param.first).substr(0, 1) + "_Usb" +
                                    std::to_string(info.index);
                         });

// The service counts two sensors and names USB index 1 for its first, but
// only one USB sensor is present: that sensor must not be opened in its place.
TEST_F(ServiceTest, UsbLinkBeyondThePresentUsbSensorsFailsTheOpen) {
    // The service reports more sensors than USB has, so a check against the service's count alone
    // would let index 1 through. The open has to fail on the USB list instead.
    StartEmulator({"--usb", "a", "--image", "IMG", "--service", "--service-sensor", "0:1",
                   "--service-sensor", "0:0"});
    TarnConnection conn{};
    EXPECT_EQ(Tarn_Open(&conn), GEN_ERROR_DEVICE_NOT_READY);
    EXPECT_EQ(conn.link, nullptr);
    const std::vector<std::string> main = LogLines("service main");
    // Two queries show that the open got past the describe step and asked for the count before it
    // failed.
    ASSERT_EQ(main.size(), 2u);
    EXPECT_EQ(corvtest::LogField(main[1], "code"), "0");
    // No exchange at all means that the one USB sensor present was not sent a packet.
    EXPECT_TRUE(m_Emu.Exchanges().empty());
}

// The service status is unsigned so that a value with the top bit set, 0x80000000, can be passed
// on unchanged.
struct StatusCase {
    uint32_t serviceStatus;
    int openStatus;
};

class ServiceStatus : public ServiceTest, public ::testing::WithParamInterface<StatusCase> {};

// The emulator is told to answer with the given status, and the open must turn it into a library
// code without leaving a link behind.
TEST_P(ServiceStatus, DescribeStatusDecidesTarnOpenAndLeavesTheRecordClosed) {
    StartEmulator({"--service", "--service-sensor", "3", "--image", "IMG", "--service-status",
                   std::to_string(GetParam().serviceStatus)});
    TarnConnection conn{};
    EXPECT_EQ(Tarn_Open(&conn), GetParam().openStatus);
    EXPECT_EQ(conn.link, nullptr);
    TarnConfigRecord config{};
    // A record whose open failed behaves as a closed one: the result is the same whatever error
    // the open itself returned.
    EXPECT_EQ(Tarn_Get_Config(&conn, &config), GEN_ERROR_DEVICE_NOT_READY);
    EXPECT_TRUE(m_Emu.Exchanges().empty());
}

// Statuses 2 and 3 share one result, 6 and 7 each keep their own pipe error, and the two remaining
// values, 1 and 0x80000000, come out as device not found.
INSTANTIATE_TEST_SUITE_P(Statuses, ServiceStatus,
                         ::testing::Values(StatusCase{2, GEN_ERROR_DEVICE_NOT_READY},
                                           StatusCase{3, GEN_ERROR_DEVICE_NOT_READY},
                                           StatusCase{6, GEN_ERROR_PIPE_READ},
                                           StatusCase{7, GEN_ERROR_PIPE_WRITE},
                                           StatusCase{1, GEN_ERROR_DEVICE_NOT_FOUND},
                                           StatusCase{0x80000000u, GEN_ERROR_DEVICE_NOT_FOUND}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             return "Status" + std::to_string(info.param.serviceStatus);
                         });

// The service describes a sensor whose pipe does not exist. It is opened first through the
// handler, to see the entry and the exact output, then through Tarn_Open, to see the public
// status.
TEST_F(ServiceTest, MissingSensorPipeFailsAtTheFirstAttempt) {
    StartEmulator(
        {"--service", "--service-sensor", "3", "--image", "IMG", "--service-missing-pipe"});
    {
        // The inner block matters: leaving it drops the transport and releases the handler
        // instance, so the Tarn_Open below starts with a fresh one.
        HandlerOpen s;
        ASSERT_EQ(s.Describe(), GEN_OK);
        EXPECT_EQ(s.entry.kind, kDeviceKindService);
        EXPECT_STREQ(s.entry.pipeName, "CorvSensor0");
        EXPECT_STREQ(s.entry.serviceText, "Emulated sensor 0");
        EXPECT_STREQ(s.entry.hostName, ".");
        testing::internal::CaptureStdout();
        EXPECT_EQ(s.Open(), kOpenNotConnected);
        // The whole output is compared, so a second attempt or a timeout message, as printed when
        // a pipe vanishes during the wait, would fail the test. Error 2 is ENOENT.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "\nError occurred while creating the pipe: err = 2, pipe name = "
                  "\\\\.\\PIPE\\CorvSensor0");
    }
    TarnConnection conn{};
    testing::internal::CaptureStdout();
    // The handler's kOpenNotConnected reaches the caller of Tarn_Open as device not ready.
    EXPECT_EQ(Tarn_Open(&conn), GEN_ERROR_DEVICE_NOT_READY);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error occurred while creating the pipe"), std::string::npos) << out;
    EXPECT_EQ(conn.link, nullptr);
}

// Empty args mean that no emulator is started, so neither a service nor a USB sensor is there.
struct OpenCodeCase {
    const char* name;
    std::vector<std::string> args;
    int32_t sensorIndex; // index of the entry the handler opens
    int result;
};

class ServiceOpenCode : public ServiceTest, public ::testing::WithParamInterface<OpenCodeCase> {};

// The entry is filled by hand instead of by Describe, which lets a row name an index that the
// service would not have described.
TEST_P(ServiceOpenCode, OpenResult) {
    const OpenCodeCase& c = GetParam();
    if (!c.args.empty()) {
        StartEmulator(c.args);
    }
    HandlerOpen s;
    s.entry.kind = kDeviceKindService;
    s.entry.sensorIndex = c.sensorIndex;
    std::snprintf(s.entry.pipeName, sizeof s.entry.pipeName, "CorvSensor0");
    // The capture only keeps messages of failed opens out of the test output; the text is dropped
    // unchecked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(s.Open(), c.result);
    testing::internal::GetCapturedStdout();
    // A transport is handed over on success only; after a failed open the pointer must stay null.
    EXPECT_EQ(s.transport != nullptr, c.result == kOpenOk);
}

// With one sensor in the service, index 1 is the first one out of range and gives
// kOpenNoSuchSensor. A count of zero gives kOpenNoSensors instead, whether a service reported it
// or there was no service to ask.
INSTANTIATE_TEST_SUITE_P(
    Codes, ServiceOpenCode,
    ::testing::Values(OpenCodeCase{"Connected",
                                   {"--service", "--service-sensor", "3", "--image", "IMG"},
                                   0,
                                   kOpenOk},
                      OpenCodeCase{"ServiceHasNoSensors", {"--service"}, 0, kOpenNoSensors},
                      OpenCodeCase{"NoServiceNoUsb", {}, 0, kOpenNoSensors},
                      OpenCodeCase{"IndexBeyondServiceCount",
                                   {"--service", "--service-sensor", "3", "--image", "IMG"},
                                   1,
                                   kOpenNoSuchSensor}),
    [](const ::testing::TestParamInfo<OpenCodeCase>& info) { return info.param.name; });

// An empty reply counts as a successful exchange: the call returns 1 and reports length 0, so
// callers have to look at the length as well as the result.
TEST_F(ServiceTest, ReplyAnnouncingZeroBytesIsAnExchangeOfLengthZero) {
    StartEmulator({"--service", "--service-sensor", "3", "--image", "IMG", "--truncate", "any:0"});
    HandlerOpen s;
    ASSERT_EQ(s.Describe(), GEN_OK);
    ASSERT_EQ(s.Open(), kOpenOk);
    ITransport& transport = *s.transport;
    // The 0xEE fill makes a stray write visible: the first byte must still hold it after an
    // exchange that delivered nothing.
    std::vector<uint8_t> reply(64, 0xEE);
    // The length works both ways: it carries the buffer's capacity in and the size of the reply
    // out.
    uint32_t length = static_cast<uint32_t>(reply.size());
    EXPECT_EQ(transport.SendReceive(&s.conn, kGetConfigRequest, sizeof kGetConfigRequest,
                                    reply.data(), &length),
              1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(reply[0], 0xEE);
    // The pipe stays usable: the next exchange is framed from its start.
    length = static_cast<uint32_t>(reply.size());
    // The capacity had to be set again first, because the previous exchange left the length at 0.
    EXPECT_EQ(transport.SendReceive(&s.conn, kGetConfigRequest, sizeof kGetConfigRequest,
                                    reply.data(), &length),
              1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(transport.Close(&s.conn), 0);

    // The buffer is filled with x so that the zero found at its start must have been written by
    // the call. The lock name is empty, and the length of 1 counts its terminator. The transport
    // is already closed at this point.
    char name[2048];
    std::memset(name, 'x', sizeof name);
    uint32_t nameLength = 0;
    EXPECT_TRUE(transport.GetLockName(&s.conn, name, &nameLength));
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(nameLength, 1u);
}

TEST_F(ServiceTest, ReplyLargerThanTheCapacityFailsTheExchange) {
    StartEmulator({"--service", "--service-sensor", "3", "--image", "IMG"});
    HandlerOpen s;
    ASSERT_EQ(s.Describe(), GEN_OK);
    ASSERT_EQ(s.Open(), kOpenOk);
    ITransport& transport = *s.transport;
    // Every reply packet has at least its 12-byte header.
    std::vector<uint8_t> reply(8);
    // A capacity of 8 is below the 12 bytes of a bare header, so the reply cannot fit whatever it
    // carries.
    uint32_t length = static_cast<uint32_t>(reply.size());
    EXPECT_EQ(transport.SendReceive(&s.conn, kGetConfigRequest, sizeof kGetConfigRequest,
                                    reply.data(), &length),
              0);
    // The length must not keep the capacity passed in: a failed exchange reports 0 bytes.
    EXPECT_EQ(length, 0u);
}

// The where value goes to --service-cut and also names the test. In rows whose open fails,
// configStatus is a filler that is not compared.
struct CutCase {
    const char* where;
    int openStatus;   // Tarn_Open
    int configStatus; // Tarn_Get_Config after a successful open
};

class ServiceCutReply : public ServiceTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ServiceCutReply, ServiceDroppingTheLineMidReplyIsAReadFailure) {
    const CutCase& c = GetParam();
    StartEmulator(
        {"--service", "--service-sensor", "3", "--image", "IMG", "--service-cut", c.where});
    TarnConnection conn{};
    // One capture spans the open and the query, since the read error of the "sensor" row is
    // printed during the query. The checks come after it ends, so their own failure messages are
    // not swallowed.
    testing::internal::CaptureStdout();
    const int opened = Tarn_Open(&conn);
    // Stays at -1 unless the open succeeds.
    int config = -1;
    if (opened == GEN_OK) {
        TarnConfigRecord record{};
        config = Tarn_Get_Config(&conn, &record);
        Tarn_Close(&conn);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(opened, c.openStatus);
    // The message is required only when the open succeeded, as only then is a reply on the sensor
    // pipe cut. Error 32 is EPIPE, meaning that the peer hung up.
    if (c.openStatus == GEN_OK) {
        EXPECT_EQ(config, c.configStatus);
        EXPECT_NE(out.find("NamedPipe::ReadPipe (TarnComCore)- Error reading file: 32"),
                  std::string::npos)
            << out;
    }
}

// A cut in the describe or names reply surfaces as a pipe read error, but a cut in the count reply
// turns into device not ready. A cut on the sensor pipe leaves the open intact and shows up as a
// timeout in the first query.
INSTANTIATE_TEST_SUITE_P(Cuts, ServiceCutReply,
                         ::testing::Values(CutCase{"describe", GEN_ERROR_PIPE_READ, 0},
                                           CutCase{"names", GEN_ERROR_PIPE_READ, 0},
                                           CutCase{"count", GEN_ERROR_DEVICE_NOT_READY, 0},
                                           CutCase{"sensor", GEN_OK, GEN_ERROR_COMM_TIMEOUT}),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return std::string(info.param.where);
                         });

// An empty clientName leaves the variable unset, as the fixture prepared it.
struct CountCase {
    const char* name;
    std::vector<std::string> args; // empty: no emulator at all
    const char* clientName;        // user XDClientName, "" = unset
    int status;
    int32_t count;
};

class ServiceCount : public ServiceTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(ServiceCount, NumberOfDevices) {
    const CountCase& c = GetParam();
    if (!c.args.empty()) {
        StartEmulator(c.args);
    }
    if (*c.clientName != '\0') {
        setenv("XDClientName", c.clientName, 1);
    }
    // The odd starting value proves that the call writes the count even when it fails: the
    // CountReplyCut row expects 0, not 12345.
    int32_t count = 12345;
    EXPECT_EQ(Tarn_Get_Num_Devices(&count), c.status);
    EXPECT_EQ(count, c.count);
}

// Three service sensors against one USB sensor make the source of a count plain: 3 can only come
// from the service and 1 only from USB.
const std::vector<std::string> kThreeServiceOneUsb = {"--usb",     "a",
                                                      "--image",   "IMG",
                                                      "--service", "--service-sensor",
                                                      "3",         "--image",
                                                      "IMG",       "--service-sensor",
                                                      "3:Second",  "--image",
                                                      "IMG",       "--service-sensor",
                                                      "0"};

// A main pipe that is busy, absent or on another host makes the count fall back to USB. Once the
// service has been reached and its reply breaks off, the caller gets the read error instead.
INSTANTIATE_TEST_SUITE_P(
    Counts, ServiceCount,
    ::testing::Values(CountCase{"FromTheService", kThreeServiceOneUsb, "", GEN_OK, 3},
                      CountCase{"RemoteHostIsNotReachedSoUsbCounts", kThreeServiceOneUsb,
                                "otherhost", GEN_OK, 1},
                      CountCase{"BusyMainPipeFallsBackToUsb",
                                {"--usb", "a", "--image", "IMG", "--service", "--service-sensor",
                                 "3", "--image", "IMG", "--service-busy", "main"},
                                "",
                                GEN_OK,
                                1},
                      CountCase{"NoServiceCountsUsb",
                                {"--usb", "a", "--image", "IMG", "--usb", "b", "--image", "IMG"},
                                "",
                                GEN_OK,
                                2},
                      CountCase{"NoServiceNoUsbFolder", {}, "", GEN_OK, 0},
                      CountCase{"CountReplyCut",
                                {"--service", "--service-sensor", "3", "--image", "IMG",
                                 "--service-cut", "count"},
                                "",
                                GEN_ERROR_PIPE_READ,
                                0}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// Runs the command line tools as programs of their own against a piped sensor. The serial number
// 777 in the output shows that the answer came from the emulated sensor.
TEST_F(ServiceTest, ToolsReachAServiceSensorUnchanged) {
    StartEmulator(
        {"--service", "--service-sensor", "3", "--image", "IMG", "--serial-number", "777"});
    const corvtest::RunResult ctl = corvtest::RunProgram(corvtest::BinPath("CorvCtl"), {"info"});
    EXPECT_EQ(ctl.exitCode, 0) << ctl.out << ctl.err;
    EXPECT_NE(ctl.out.find("777"), std::string::npos) << ctl.out;
    const corvtest::RunResult cfg = corvtest::RunProgram(corvtest::BinPath("CorvCfgTool"), {"-d"});
    EXPECT_EQ(cfg.exitCode, 0) << cfg.out << cfg.err;
    EXPECT_NE(cfg.out.find("Policy:          P5"), std::string::npos) << cfg.out;
    // Exit codes alone would not tell the routes apart; the log confirms that the tools' traffic
    // went over the sensor pipe and none over USB.
    EXPECT_FALSE(LogLines("service CorvSensor0 ").empty());
    EXPECT_TRUE(LogLines("usb ").empty());
}
