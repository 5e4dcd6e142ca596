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
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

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

namespace {

// Everything a command function can copy out, filled with a marker before
// each call.
struct Outputs {
    TarnConfigRecord config;
    unsigned char data[64];
    TarnFileAttributes attrs;
    char name[TARN_MAX_NAME_LENGTH];
    int32_t length;
};
static_assert(std::is_trivially_copyable<Outputs>::value, "compared byte for byte");
constexpr unsigned char kMarker = 0xC5;

Outputs Marked() {
    Outputs o;
    std::memset(&o, kMarker, sizeof o);
    return o;
}

std::vector<uint8_t> Attributes(uint32_t size, uint32_t kind) {
    std::vector<uint8_t> a(24, 0);
    codec::PutLe32(&a[0], size);
    codec::PutLe32(&a[20], kind);
    return a;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// A command that fails on the sensor may answer in its own class: its
// opcode, the error as status and no payload (or only part of the class's
// layout, whatever the payload length word says). Every command function
// returns that status and copies nothing. A reply of the class with status 0
// that is shorter than the layout is a cut reply: 139, nothing copied.
TEST(ApiScripted, OwnClassErrorsGiveTheStatusAndCopyNothing) {
    struct Row {
        const char* function;
        uint32_t opcode;
        // A payload shorter than the reply's layout; empty for the classes
        // whose reply has none (their header-only reply is complete).
        std::vector<uint8_t> cut;
        std::function<int(TarnConnection*, Outputs&)> call;
    };
    const unsigned char one[1] = {1};
    const std::vector<uint8_t> entryCut =
        Concat(Attributes(5, TARN_ENTRY_FILE), {6, 0, 0, 0, 'a', 'b'}); // 2 of 6 name bytes
    const std::vector<Row> rows = {
        {"Tarn_Get_Config", 73, std::vector<uint8_t>(60, 1),
         [](TarnConnection* c, Outputs& o) { return Tarn_Get_Config(c, &o.config); }},
        {"Tarn_Reset", 194, {}, [](TarnConnection* c, Outputs&) { return Tarn_Reset(c); }},
        {"Tarn_File_Read", 176, Concat(Attributes(10, TARN_ENTRY_FILE), {1, 2, 3, 4}),
         [](TarnConnection* c, Outputs& o) {
             return Tarn_File_Read(c, "A:/f", 5, o.data, &o.attrs, sizeof o.data);
         }},
        {"Tarn_File_Write",
         177,
         {},
         [&one](TarnConnection* c, Outputs&) {
             return Tarn_File_Write(c, "A:/f", 5, one, TarnFileAttributes{1, 0, {0, 0, 0}, 1});
         }},
        {"Tarn_File_CD",
         178,
         {},
         [](TarnConnection* c, Outputs&) { return Tarn_File_CD(c, "A:/d", 5); }},
        {"Tarn_File_Delete",
         181,
         {},
         [](TarnConnection* c, Outputs&) { return Tarn_File_Delete(c, "A:/f", 5); }},
        {"Tarn_File_Dir_FindFirst", 182, entryCut,
         [](TarnConnection* c, Outputs& o) {
             return Tarn_File_Dir_FindFirst(c, &o.attrs, o.name, &o.length);
         }},
        {"Tarn_File_Dir_FindNext", 183, entryCut,
         [](TarnConnection* c, Outputs& o) {
             return Tarn_File_Dir_FindNext(c, &o.attrs, o.name, &o.length);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.function);
        const int cutStatus = row.cut.empty() ? GEN_OK : GEN_ERROR_COMM_TIMEOUT;
        std::vector<uint8_t> lyingLength = Packet(row.opcode, 150);
        codec::PutLe32(&lyingLength[codec::kPayloadLengthOffset], 1000); // claimed
        const std::vector<std::pair<std::vector<uint8_t>, int>> replies = {
            {Packet(row.opcode, 142), 142},              // header only
            {Packet(row.opcode, -2, row.cut), -2},       // part of the layout
            {lyingLength, 150},                          // claims a payload that never came
            {Packet(row.opcode, 0), cutStatus},          // cut to the header
            {Packet(row.opcode, 0, row.cut), cutStatus}, // cut inside the layout
        };
        std::vector<std::vector<uint8_t>> script;
        for (const auto& r : replies) {
            script.push_back(r.first);
        }
        corvtest::DeviceRootScope root;
        ScriptedSensor sensor(script);
        TarnConnection conn = apitest::ZeroConnection();
        ASSERT_EQ(Tarn_Open(&conn), GEN_OK);
        for (size_t i = 0; i < replies.size(); ++i) {
            SCOPED_TRACE(i);
            Outputs o = Marked();
            EXPECT_EQ(row.call(&conn, o), replies[i].second);
            Outputs expected = Marked();
            if (row.opcode == 176) {
                std::memset(&expected.attrs, 0,
                            sizeof expected.attrs); // zeroed before the exchange
            }
            EXPECT_EQ(std::memcmp(&o, &expected, sizeof o), 0) << "outputs were written";
        }
        EXPECT_EQ(Tarn_Close(&conn), GEN_OK);
        EXPECT_EQ(sensor.Requests().size(), replies.size());
    }
}
