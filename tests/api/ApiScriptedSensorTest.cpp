// The device API against a scripted sensor played by the test itself on the
// USB FIFOs: the exact request bytes that go out, and replies no real
// firmware model sends on purpose (another class, an error in the command's
// own class, an error reply that claims success).
#include "ApiTestSupport.h"

#include "codec/Bytes.h"
#include "codec/PacketHeader.h"
#include "codec/usbcb.h"
#include "platform/Clock.h"
#include "platform/UsbSensorEnd.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Reply packet: header with opcode and status, payload, two trailer bytes.
std::vector<uint8_t> Packet(uint32_t opcode, int16_t status,
                            const std::vector<uint8_t>& payload = {}) {
    std::vector<uint8_t> p(codec::kPacketOverhead + payload.size(), 0);
    codec::PacketHeader header;
    header.opcode = opcode;
    header.status = status;
    header.payloadLength = static_cast<uint32_t>(payload.size());
    codec::PackPacketHeader(header, p.data());
    std::copy(payload.begin(), payload.end(), p.begin() + codec::kPacketHeaderBytes);
    return p;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    return codec::GetLe32(&bytes[offset]);
}

// Answers each request with the next scripted reply and keeps the requests.
class ScriptedSensor {
public:
    explicit ScriptedSensor(std::vector<std::vector<uint8_t>> replies)
        : m_Replies(std::move(replies)) {
        EXPECT_TRUE(plat::CreateUsbSensorInterface("s0", &m_Iface));
        m_Thread = std::thread([this] { Serve(); });
    }
    ~ScriptedSensor() {
        m_Stop = true;
        m_Thread.join();
        plat::RemoveUsbSensorInterface(&m_Iface);
    }
    std::vector<std::vector<uint8_t>> Requests() {
        std::lock_guard<std::mutex> hold(m_Mutex);
        return m_Requests;
    }

private:
    bool ReadExact(uint8_t* out, size_t n) {
        size_t got = 0;
        while (got < n && !m_Stop) {
            const long r = plat::ReadRequestSome(m_Iface, out + got, n - got, 50);
            if (r < 0) {
                return false;
            }
            got += static_cast<size_t>(r);
        }
        return got == n;
    }
    void Serve() {
        for (size_t next = 0; !m_Stop;) {
            uint8_t cb[kUsbcbSize];
            if (!ReadExact(cb, sizeof cb)) {
                continue;
            }
            std::vector<uint8_t> request(ParseUsbcb(cb).packetLength);
            if (!ReadExact(request.data(), request.size())) {
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(m_Mutex);
                m_Requests.push_back(request);
            }
            if (next >= m_Replies.size()) {
                continue; // nothing scripted: the host times out
            }
            const std::vector<uint8_t>& reply = m_Replies[next++];
            usbcb answer;
            answer.packetLength = static_cast<uint32_t>(reply.size());
            uint8_t out[kUsbcbSize];
            PackUsbcb(answer, out);
            plat::WriteReplyExact(m_Iface, out, sizeof out, 5000);
            plat::WriteReplyExact(m_Iface, reply.data(), reply.size(), 5000);
        }
    }

    plat::UsbSensorInterface m_Iface;
    std::vector<std::vector<uint8_t>> m_Replies;
    std::vector<std::vector<uint8_t>> m_Requests;
    std::mutex m_Mutex;
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

} // namespace

TEST(ApiScripted, RequestsCarryExactlyTheirFields) {
    corvtest::DeviceRootScope root;
    ScriptedSensor sensor(
        {Packet(73, 0, std::vector<uint8_t>(128, 1)), Packet(177, 0), Packet(181, 0)});
    TarnConnection conn = apitest::ZeroConnection();
    ASSERT_EQ(Tarn_Open(&conn), GEN_OK);

    TarnConfigRecord config;
    ASSERT_EQ(Tarn_Get_Config(&conn, &config), GEN_OK);
    const unsigned char data[3] = {7, 8, 9};
    const TarnFileAttributes attrs = {3, 12345, {0x11, 0x22, 0x33}, 5};
    const int64_t before = plat::WallClockSeconds();
    ASSERT_EQ(Tarn_File_Write(&conn, "A:/f", 5, data, attrs), GEN_OK);
    const int64_t after = plat::WallClockSeconds();
    ASSERT_EQ(Tarn_File_Delete(&conn, "A:/f", 5), GEN_OK);
    EXPECT_EQ(Tarn_Close(&conn), GEN_OK);

    const auto requests = sensor.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], (std::vector<uint8_t>{0x0D, 0x56, 0x49, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x80,
                                                 0, 0, 0, 0, 0}));

    const std::vector<uint8_t>& write = requests[1];
    ASSERT_EQ(write.size(), 42u + 5 + 3);
    EXPECT_EQ(Word(write, 2), 177u);
    EXPECT_EQ(Word(write, 12), 3u); // size
    const uint32_t stamp = Word(write, 16);
    EXPECT_GE(stamp, static_cast<uint32_t>(before))
        << "the caller's time stamp is replaced by the time";
    EXPECT_LE(stamp, static_cast<uint32_t>(after));
    EXPECT_EQ(Word(write, 20), 0x11u);
    EXPECT_EQ(Word(write, 24), 0x22u);
    EXPECT_EQ(Word(write, 28), 0x33u);
    EXPECT_EQ(Word(write, 32), 5u); // kind as given
    EXPECT_EQ(Word(write, 36), 5u); // name length
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&write[40]), 5), std::string("A:/f", 5));
    EXPECT_EQ(std::vector<uint8_t>(write.begin() + 45, write.begin() + 48),
              (std::vector<uint8_t>{7, 8, 9}));

    const std::vector<uint8_t>& del = requests[2];
    ASSERT_EQ(del.size(), 22u + 5);
    EXPECT_EQ(Word(del, 12), 5u);
    EXPECT_EQ(Word(del, 21), 1u) << "the option word after the name is 1";
}

// Replies other than the expected class or a plain Atomic_Error.
TEST(ApiScripted, OddRepliesAreNeverTakenForResults) {
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;
        bool getConfig; // else Tarn_File_CD
        int status;
    };
    const std::vector<Case> cases = {
        {"another class to Get_Config", Packet(194, 0), true, GEN_ERROR_COMM_TIMEOUT},
        {"Atomic_Error with status 0 to Get_Config", Packet(224, 0), true, GEN_ERROR_COMM_TIMEOUT},
        {"own-class error to Get_Config", Packet(73, 137, std::vector<uint8_t>(128, 1)), true, 137},
        {"unknown opcode", Packet(5, 0), true, GEN_ERROR_COMM_TIMEOUT},
        {"another class to CD", Packet(194, 0), false, GEN_OK},
        {"own-class error to CD", Packet(178, 140), false, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        corvtest::DeviceRootScope root;
        ScriptedSensor sensor({c.reply});
        TarnConnection conn = apitest::ZeroConnection();
        ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
        if (c.getConfig) {
            TarnConfigRecord config;
            std::memset(&config, 0xAB, sizeof config);
            EXPECT_EQ(Tarn_Get_Config(&conn, &config), c.status);
            if (c.status != GEN_OK) {
                EXPECT_EQ(config.vendorId, 0xABAB)
                    << "results copied from a reply that carries none";
            }
        } else {
            EXPECT_EQ(Tarn_File_CD(&conn, "A:/x", 5), c.status);
        }
        EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
    }
}
