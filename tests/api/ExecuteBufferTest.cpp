// The receive buffer a connection's exchanges share: each exchange must find
// it exactly as a freshly zero-filled buffer, whatever the one before it
// received (a long reply, a short one, a failed exchange that stored bytes
// and then gave up), and a short reply after a long one parses as it does on
// a fresh connection.
#include "cmd/CommandFactory.h"
#include "cmd/ICmd.h"
#include "cmd/ToolCommands.h"
#include "codec/PacketHeader.h"
#include "handler/Execute.h"
#include "transport/ITransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<uint8_t> Packet(uint32_t opcode, int16_t status, size_t payloadBytes, uint8_t fill) {
    std::vector<uint8_t> p(codec::kPacketOverhead + payloadBytes, fill);
    codec::PacketHeader header;
    header.opcode = opcode;
    header.status = status;
    header.payloadLength = static_cast<uint32_t>(payloadBytes);
    codec::PackPacketHeader(header, p.data());
    return p;
}

// One scripted exchange: the bytes stored from the buffer's start, and for a
// failed one, bytes it stores far into the buffer before it gives up.
struct Step {
    std::vector<uint8_t> reply;
    bool fails = false;
};

// A transport that plays the script and checks, on entry to every exchange,
// that the whole buffer it is handed reads as zeros.
class ScriptedTransport : public ITransport {
public:
    explicit ScriptedTransport(std::vector<Step> steps) : m_Steps(std::move(steps)) {}
    OpenResult Open(TarnConnection*) override { return kOpenOk; }
    int Close(TarnConnection*) override { return 0; }
    bool GetLockName(TarnConnection*, char*, uint32_t*) override { return false; }
    int SendReceive(TarnConnection*, const uint8_t*, uint32_t, uint8_t* reply,
                    uint32_t* replyLength) override {
        const uint32_t capacity = *replyLength;
        *replyLength = 0;
        EXPECT_EQ(capacity, kReceiveBufferSize);
        uint8_t* end = reply + capacity;
        uint8_t* dirty = std::find_if(reply, end, [](uint8_t b) { return b != 0; });
        EXPECT_EQ(dirty, end) << "exchange " << m_Next << " found byte " << (dirty - reply)
                              << " of an earlier reply";
        const Step& step = m_Steps.at(m_Next++);
        std::copy(step.reply.begin(), step.reply.end(), reply);
        if (step.fails) {
            std::memset(reply + capacity / 2, 0x5A, 4096);
            reply[capacity - 1] = 0x5A;
            return 0;
        }
        *replyLength = static_cast<uint32_t>(step.reply.size());
        return 1;
    }

private:
    std::vector<Step> m_Steps;
    size_t m_Next = 0;
};

// Runs Get_Config requests over the script on one connection; per exchange,
// the reply's status and record, or -1000 when Execute gave no reply.
std::vector<std::pair<int, TarnConfigRecord>> RunGetConfig(std::vector<Step> steps) {
    const size_t exchanges = steps.size();
    ScriptedTransport transport(std::move(steps));
    TarnConnection conn{};
    conn.link = &transport;
    std::vector<std::pair<int, TarnConfigRecord>> results;
    for (size_t i = 0; i < exchanges; ++i) {
        std::unique_ptr<Atomic_Get_Config> request = CreateCommandOf<Atomic_Get_Config>();
        std::unique_ptr<ICmd> reply(Execute(&conn, request.get()));
        auto* config = dynamic_cast<Atomic_Get_Config*>(reply.get());
        results.emplace_back(reply ? reply->Status() : -1000,
                             config ? config->GetConfig() : TarnConfigRecord{});
    }
    return results;
}

} // namespace

TEST(ExecuteBuffer, EveryExchangeFindsTheBufferZeroAndShortRepliesParseAsOnAFreshOne) {
    const std::vector<uint8_t> longReply = Packet(176, 0, 1024 * 1024, 0xA5); // another class
    const std::vector<uint8_t> full = Packet(73, 0, TARN_CONFIG_RECORD_SIZE, 0x11);
    const std::vector<uint8_t> cut = Packet(73, 0, 60, 0x22);   // status 0, record cut
    const std::vector<uint8_t> ownError = Packet(73, -7, 0, 0); // header only
    const std::vector<std::vector<Step>> scripts = {
        {{longReply}, {full}, {cut}, {ownError}},
        {{full}, {cut}, {longReply, true}, {cut}},
        {{longReply, true}, {ownError}, {longReply}, {full}},
    };
    for (size_t s = 0; s < scripts.size(); ++s) {
        SCOPED_TRACE(s);
        const auto shared = RunGetConfig(scripts[s]);
        ASSERT_EQ(shared.size(), 4u);
        for (size_t i = 0; i < scripts[s].size(); ++i) {
            SCOPED_TRACE(i);
            // The same step alone, on a connection of its own.
            const auto fresh = RunGetConfig({scripts[s][i]});
            EXPECT_EQ(shared[i].first, fresh[0].first);
            EXPECT_EQ(std::memcmp(&shared[i].second, &fresh[0].second, sizeof(TarnConfigRecord)),
                      0);
        }
    }
    // What the cases above compare against: a full record parses, a cut one
    // and a failed exchange give no record, a header-only error its status.
    const auto fresh = RunGetConfig({{full}, {cut}, {longReply, true}, {ownError}});
    EXPECT_EQ(fresh[0].first, 0);
    EXPECT_EQ(fresh[0].second.vendorId, 0x1111);
    EXPECT_EQ(fresh[1].first, -1000);
    EXPECT_EQ(fresh[2].first, -1000);
    EXPECT_EQ(fresh[3].first, -7);
}
