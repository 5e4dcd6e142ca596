// TransportRS232 and TransportRS232_NX over emulated lines: port names and
// line settings at open, both framings against a scripted sensor.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "XModemScript.h"
#include "codec/Bytes.h"
#include "platform/SerialPort.h"
#include "transport/serial/TransportRS232.h"
#include "transport/serial/TransportRS232_NX.h"

using namespace serialtest;
using xmodem::ACK;
using xmodem::EOT;
using xmodem::NAK;

namespace {

// Opens both transports from a connection record on emulated lines, then runs whole exchanges
// against a sensor played by the test. TransportRS232 announces a request with two NAK, sends it
// by XModem, waits for two NAK from the sensor and receives the reply by XModem; a failed reply
// makes it repeat the exchange once. TransportRS232_NX sends two ACK, a four-byte little-endian
// length and the bare packet, and expects a length and a packet back. SendReceive blocks the test
// body, so where the sensor has to answer it runs in a peer thread, joined before the test ends.
TarnConnection Record(int comPort, uint32_t baud, uint32_t variant = 0) {
    TarnConnection c{};
    c.comPort = comPort;
    c.baudRate = int32_t(baud);
    c.firstHandle = int32_t(variant);
    return c;
}

// ---- Open ----

struct OpenCase {
    const char* name;
    bool nx;
    int comPort;
    // May carry flags above the speed: 0x30000000 | 115200 is 0x3001C200, whose low 28 bits are
    // still 115200.
    uint32_t baud;
    OpenResult result;
    const char* errorText; // expected last error text, "" = none
};

class SerialOpen : public ::testing::TestWithParam<OpenCase> {};

// COM16 and COM17 both exist in each case, so a refusal of port 17 comes from the transport's own
// naming and not from an absent line.
TEST_P(SerialOpen, OpensOnlyWhatTheRecordNames) {
    const OpenCase& c = GetParam();
    TempRoot root;
    FarEnd com16("COM16");
    FarEnd com17("COM17");
    TarnConnection rec = Record(c.comPort, c.baud);
    // The interface pointer owns the transport; the concrete pointers below are kept just long
    // enough to ask for the error text.
    std::unique_ptr<ITransport> t;
    const char* text = "";
    OpenResult result;
    if (c.nx) {
        auto* nx = new TransportRS232_NX();
        t.reset(nx);
        result = t->Open(&rec);
        text = nx->GetLastErrorText();
    } else {
        auto* x = new TransportRS232();
        t.reset(x);
        result = t->Open(&rec);
        text = x->GetLastErrorText();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_STREQ(text, c.errorText);
    char name[8] = "x";
    // Starts at a value other than 0, so the check below proves that GetLockName itself cleared
    // the length while reporting failure.
    uint32_t length = 99;
    EXPECT_FALSE(t->GetLockName(&rec, name, &length));
    EXPECT_EQ(length, 0u);
    // Close has to return 0 after a refused open as well, since the failing cases pass through
    // here too.
    EXPECT_EQ(t->Close(&rec), 0);
}

// Port 17 tells the two variants apart: the XModem one refuses it, the framed one opens it. The
// same goes for the flagged speed, which the framed variant reduces to 115200 before it reaches
// the line settings.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerialOpen,
    ::testing::Values(OpenCase{"XModemLastTablePort", false, 16, 115200, kOpenOk, ""},
                      OpenCase{"XModemPortPastTable", false, 17, 115200, kOpenPortFailed, ""},
                      OpenCase{"XModemPortZero", false, 0, 115200, kOpenPortFailed, ""},
                      OpenCase{"FramedBuildsAnyName", true, 17, 115200, kOpenOk, ""},
                      // Flags in the top 4 bits: the framed variant masks them off, the
                      // XModem variant hands them to the line settings, which refuse.
                      OpenCase{"FramedMasksFlags", true, 17, 0x30000000u | 115200, kOpenOk, ""},
                      OpenCase{"XModemKeepsFlags", false, 16, 0x30000000u | 115200, kOpenPortFailed,
                               "ConfigureCOMPort Failed, SetCommState returned error code (22)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The second SerialCom fails while the first holds the line, then opens the same line once it is
// released, so a failed OpenPort must leave the object fit for another try. The error text carries
// the full path below the private root, not just the port name.
TEST(SerialOpenPort, IsExclusiveUntilClosed) {
    TempRoot root;
    FarEnd far("COM4");
    SerialCom first, second;
    ASSERT_TRUE(first.OpenPort("COM4")) << first.GetLastErrorText();
    EXPECT_FALSE(second.OpenPort("COM4"));
    EXPECT_EQ(std::string(second.GetLastErrorText()),
              "OpenPort Failed for port (" + root.Path() + "/serial/COM4) with error code (16)");
    first.ClosePort();
    EXPECT_TRUE(second.OpenPort("COM4")) << second.GetLastErrorText();
}

TEST(SerialOpenPort, ConfiguresRawEightNoneOne) {
    TempRoot root;
    FarEnd far("COM2");
    SerialCom port;
    ASSERT_TRUE(port.OpenPort("COM2"));
    ASSERT_TRUE(port.ConfigureCOMPort(57600));
    plat::SerialLineSettings s;
    // Reading the settings back through the controlling side checks what reached the line, not
    // what SerialCom was asked for.
    ASSERT_EQ(far.Port().GetLineSettings(s), 0);
    EXPECT_EQ(s.baudRate, 57600u);
    EXPECT_EQ(s.byteSize, 8);
    EXPECT_EQ(s.parity, 0);
    EXPECT_EQ(s.stopBits, 0);
    EXPECT_TRUE(s.binary);
    EXPECT_FALSE(s.outxCtsFlow);
    // With software flow control on, the bytes 0x11 and 0x13 sent below would be taken as XON and
    // XOFF and not be delivered as data.
    EXPECT_FALSE(s.outX);
    EXPECT_FALSE(s.inX);
    // Bytes that a cooked line would translate or swallow pass unchanged.
    far.Write({'\r', '\n', 0x03, 0x11, 0x13, 0x7F, 0x00});
    uint8_t got[7] = {};
    ASSERT_TRUE(port.ReadData(got, 7));
    // Hex puts a blank after each byte, the last one included, hence the blank that ends this
    // literal.
    EXPECT_EQ(Hex(std::vector<uint8_t>(got, got + 7)), "0d 0a 03 11 13 7f 00 ");
}

// ---- TransportRS232 exchanges ----

class XModemExchange : public ::testing::Test {
protected:
    void SetUp() override {
        sensor.Port().AttachPort(&far.Port(), false);
        // FarEnd::Read and FarEnd::Write put back the time-outs they find, so the ones set here
        // stay in force for the sensor's XModem calls between them.
        ASSERT_TRUE(sensor.Port().SetTimeouts(130));
        rec = Record(3, 115200);
        ASSERT_EQ(transport.Open(&rec), kOpenOk) << transport.GetLastErrorText();
    }
    // The sensor's half of one attempt: two NAK, the request by XModem.
    std::vector<uint8_t> TakeRequest() {
        // A non-fatal check, because the ASSERT macros can only be used in functions that return
        // void.
        EXPECT_EQ(Hex(far.Read(2, 3000)), Hex({NAK, NAK}));
        std::vector<uint8_t> buf(4096);
        int n = sensor.Receive(buf.data(), uint32_t(buf.size()));
        // Receive returns a byte count or a small code; results below 128, such as 0 or 3, become
        // an empty vector, so callers need only check the size.
        buf.resize(n >= 128 ? size_t(n) : 0);
        return buf;
    }
    // The order of these members matters: root sets the device root before far publishes COM3 in
    // it, and sensor, which is attached to far's port, is destroyed before far.
    TempRoot root;
    FarEnd far{"COM3"};
    XModem sensor;
    TransportRS232 transport;
    TarnConnection rec{};
};

// XModem pads the last block, and the padding counts in both directions: the 300-byte request
// arrives as 3 blocks or 384 bytes, the 200-byte reply as 2 blocks or 256. The real lengths are
// therefore compared separately.
TEST_F(XModemExchange, CarriesRequestAndReply) {
    std::vector<uint8_t> request = Pattern(300, 4), reply = Pattern(200, 5);
    std::thread peer([&] {
        std::vector<uint8_t> got = TakeRequest();
        EXPECT_EQ(Hex(std::vector<uint8_t>(got.begin(), got.begin() + 300)), Hex(request));
        far.Write({NAK, NAK});
        EXPECT_EQ(sensor.Send(reply.data(), uint32_t(reply.size())), 256);
    });
    std::vector<uint8_t> buffer(2048);
    uint32_t length = uint32_t(buffer.size());
    int ok = transport.SendReceive(&rec, request.data(), uint32_t(request.size()), buffer.data(),
                                   &length);
    peer.join();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(length, 256u);
    EXPECT_EQ(Hex(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 200)), Hex(reply));
    // Index 200 is the first byte after the reply's own data, the start of 56 bytes of padding.
    EXPECT_EQ(buffer[200], 0x1A);
}

TEST_F(XModemExchange, EmptyReplyFailsBothAttempts) {
    std::vector<uint8_t> request = Pattern(20, 4);
    std::thread peer([&] {
        // A reply of 0 bytes counts as a failure, so the sensor sees the two NAK and the complete
        // request again before SendReceive gives up.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_EQ(TakeRequest().size(), 128u);
            far.Write({NAK, NAK});
            // EOT before any block: the host's receiver reports 0 bytes.
            RunScript(far, {Us({'C'}), Them({EOT}), Us({ACK})});
        }
    });
    std::vector<uint8_t> buffer(2048);
    uint32_t length = uint32_t(buffer.size());
    EXPECT_EQ(transport.SendReceive(&rec, request.data(), 20, buffer.data(), &length), 0);
    peer.join();
    EXPECT_EQ(length, 0u);
}

TEST_F(XModemExchange, SecondAttemptRecoversFromALostReply) {
    std::vector<uint8_t> request = Pattern(20, 4), reply = Pattern(128, 6);
    std::thread peer([&] {
        EXPECT_EQ(TakeRequest().size(), 128u);
        far.Write({NAK, NAK});
        // Cancelling the reply makes the host's receiver acknowledge and stop, which sends the
        // transport into its second attempt.
        RunScript(far, {Us({'C'}), Them({xmodem::CAN, xmodem::CAN}), Us({ACK})});
        EXPECT_EQ(TakeRequest().size(), 128u);
        // The transport must skip stray bytes while it waits, and the two NAK need not be
        // adjacent.
        far.Write({'?', NAK, 'x', NAK});
        // A reply that fills its block exactly is followed by a block of padding, so 128 bytes are
        // counted as 256.
        EXPECT_EQ(sensor.Send(reply.data(), 128), 256);
    });
    std::vector<uint8_t> buffer(2048);
    uint32_t length = uint32_t(buffer.size());
    EXPECT_EQ(transport.SendReceive(&rec, request.data(), 20, buffer.data(), &length), 1);
    peer.join();
    EXPECT_EQ(Hex(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 128)), Hex(reply));
}

// ---- TransportRS232_NX exchanges ----

class FramedExchange : public ::testing::Test {
protected:
    void SetUp() override {
        rec = Record(5, 115200, 0);
        ASSERT_EQ(transport.Open(&rec), kOpenOk) << transport.GetLastErrorText();
    }
    // Builds the length as it goes over the line, low byte first: 1500 is 0x05DC and becomes dc 05
    // 00 00.
    static std::vector<uint8_t> Le(uint32_t v) {
        std::vector<uint8_t> bytes;
        codec::AppendLe32(bytes, v);
        return bytes;
    }
    TempRoot root;
    FarEnd far{"COM5"};
    TransportRS232_NX transport;
    TarnConnection rec{};
};

TEST_F(FramedExchange, CarriesRequestAndReply) {
    std::vector<uint8_t> request = Pattern(70000, 1), reply = Pattern(1500, 2);
    std::thread peer([&] {
        // 70000 is 0x00011170, so the length after the two ACK reads 70 11 01 00 and needs more
        // than 16 bits.
        EXPECT_EQ(Hex(far.Read(6, 3000)), Hex({ACK, ACK, 0x70, 0x11, 0x01, 0x00}));
        // The peer has to drain the packet while SendReceive is still writing, since the line
        // cannot buffer this much. A plain comparison keeps a mismatch from printing 70000 bytes.
        EXPECT_EQ(far.Read(70000, 5000) == request, true);
        std::vector<uint8_t> answer = Le(1500);
        answer.insert(answer.end(), reply.begin(), reply.end());
        far.Write(answer);
    });
    std::vector<uint8_t> buffer(4096, 0xEE);
    uint32_t length = uint32_t(buffer.size());
    EXPECT_EQ(transport.SendReceive(&rec, request.data(), 70000, buffer.data(), &length), 1);
    peer.join();
    EXPECT_EQ(length, 1500u);
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), buffer.begin()));
    // The filler right behind the reply must survive, which shows that nothing was stored past the
    // announced length.
    EXPECT_EQ(buffer[1500], 0xEE);
}

struct RefusedRequest {
    const char* name;
    uint32_t length;
};

class FramedRefusesRequest : public FramedExchange,
                             public ::testing::WithParamInterface<RefusedRequest> {};

// The length goes out before it is checked, so the sensor sees six bytes and then silence. No peer
// thread is needed: the transport returns without waiting for an answer, and the bytes stay on the
// line until they are read below. For 1048577 they end in 01 00 10 00.
TEST_P(FramedRefusesRequest, SendsTheLengthButNoPacket) {
    const uint32_t n = GetParam().length;
    // At least one byte is allocated, so the empty case passes a usable pointer and differs in its
    // length alone.
    std::vector<uint8_t> request(n ? n : 1, 0x55);
    std::vector<uint8_t> buffer(64);
    uint32_t length = 64;
    EXPECT_EQ(transport.SendReceive(&rec, request.data(), n, buffer.data(), &length), 0);
    std::vector<uint8_t> expected = {ACK, ACK};
    std::vector<uint8_t> le = Le(n);
    expected.insert(expected.end(), le.begin(), le.end());
    EXPECT_EQ(Hex(far.ReadUntilQuiet(300)), Hex(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, FramedRefusesRequest,
                         ::testing::Values(RefusedRequest{"Empty", 0},
                                           RefusedRequest{"OneByteTooLong", 1048577}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadReplyLength {
    const char* name;
    // The length the sensor claims; 600 bytes follow it whatever it says.
    uint32_t announced;
};

class FramedRefusesReply : public FramedExchange,
                           public ::testing::WithParamInterface<BadReplyLength> {};

TEST_P(FramedRefusesReply, ReadsNothingPastTheLength) {
    std::vector<uint8_t> request = Pattern(10, 1);
    std::thread peer([&] {
        // Two ACK, four length bytes and the ten request bytes.
        far.Read(16, 3000);
        std::vector<uint8_t> answer = Le(GetParam().announced);
        // More than 513 bytes are on offer, so the case one byte above the capacity of 512 cannot
        // fail for lack of data.
        std::vector<uint8_t> body(600, 0x77);
        answer.insert(answer.end(), body.begin(), body.end());
        far.Write(answer);
    });
    std::vector<uint8_t> buffer(512 + 8, 0xEE);
    uint32_t length = 512;
    EXPECT_EQ(transport.SendReceive(&rec, request.data(), 10, buffer.data(), &length), 0);
    peer.join();
    EXPECT_EQ(length, 0u);
    // The first byte of the buffer still holds the filler, so the body was not copied before the
    // length was refused.
    EXPECT_EQ(buffer[0], 0xEE);
}

// The cases cover zero, one above the caller's 512 bytes, one above 1048576, and a value that
// would be -1 as a signed number and so pass a signed upper-bound check.
INSTANTIATE_TEST_SUITE_P(Cases, FramedRefusesReply,
                         ::testing::Values(BadReplyLength{"Zero", 0},
                                           BadReplyLength{"AboveCapacity", 513},
                                           BadReplyLength{"AboveLimit", 1048577},
                                           BadReplyLength{"Huge", 0xFFFFFFFFu}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
