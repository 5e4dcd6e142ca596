// Exact packet bytes of the command base and of the commands the tools use.
#include <functional>

#include <gtest/gtest.h>

#include "CmdTestUtil.h"

namespace {

struct BytesCase {
    const char* name;
    std::function<ByteVec()> pack;
    ByteVec expected;
};

ByteVec Cat(std::initializer_list<ByteVec> parts) {
    ByteVec v;
    for (const ByteVec& p : parts)
        AppendBytes(v, p);
    return v;
}

ByteVec U32(uint32_t x) {
    ByteVec v;
    AppendLe32(v, x);
    return v;
}

class PacketBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(PacketBytes, PacksExactly) {
    const BytesCase& c = GetParam();
    ByteVec got = c.pack();
    EXPECT_EQ(Hex(got), Hex(c.expected));
}

const BytesCase kBytesCases[] = {
    {"GetConfigRequest",
     [] {
         Atomic_Get_Config c;
         return PackedRequest(c);
     },
     {0x0D, 0x56, 0x49, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x80, 0, 0, 0, 0, 0}},
    {"ErrorReplyStatus150",
     [] {
         Atomic_Error e;
         e.SetErrorCode(150);
         return PackedReply(e);
     },
     {0x0D, 0x56, 0xE0, 0, 0, 0, 0x96, 0, 0, 0, 0, 0, 0, 0}},
    {"FindFirstReplySixByteName",
     [] {
         Atomic_File_Dir_FindFirst f;
         f.attributes = TarnFileAttributes{0, 0x01020304, {0, 0, 0}, 2};
         f.SetName("config", 6);
         return PackedReply(f);
     },
     Packet(182, 0, Cat({AttributesBytes(0, 0x01020304, 2), U32(6), Str("config")}))},
    {"FileReadReplyEmptyFile",
     [] {
         Atomic_File_Read r;
         r.attributes.kind = 1;
         r.SetData(nullptr, 0);
         return PackedReply(r);
     },
     Packet(176, 0, AttributesBytes(0, 0, 1))},
    {"FileReadReplyWithData",
     [] {
         Atomic_File_Read r;
         const uint8_t data[] = {'<', 'x', '/', '>'};
         r.SetData(data, 4);
         r.attributes.timeStamp = 7;
         return PackedReply(r);
     },
     Packet(176, 0, Cat({AttributesBytes(4, 7, 0), Str("<x/>")}))},
    {"FileReadRequestCountsTheNul",
     [] {
         Atomic_File_Read r;
         r.SetName("A:/config/FWIni.xml", 20);
         return PackedRequest(r);
     },
     Packet(176, 0, Cat({U32(20), Str("A:/config/FWIni.xml"), ByteVec{0}}))},
    {"FileWriteRequest",
     [] {
         Atomic_File_Write w;
         w.attributes = TarnFileAttributes{0, 99, {5, 6, 7}, 1};
         w.SetName("A:/f", 4);
         const uint8_t data[] = {1, 2, 3};
         w.SetData(data, 3);
         return PackedRequest(w);
     },
     Packet(177, 0,
            Cat({U32(3), U32(99), U32(5), U32(6), U32(7), U32(1), U32(4), Str("A:/f"),
                 ByteVec{1, 2, 3}}))},
    {"FileCDRequest",
     [] {
         Atomic_File_CD c;
         c.SetName("A:/config/policy", 17);
         return PackedRequest(c);
     },
     Packet(178, 0, Cat({U32(17), Str("A:/config/policy"), ByteVec{0}}))},
    {"FileDeleteRequestEndsWithOption",
     [] {
         Atomic_File_Delete d;
         d.SetName("A:/x", 5);
         d.SetOption(1);
         return PackedRequest(d);
     },
     Packet(181, 0, Cat({U32(5), Str("A:/x"), ByteVec{0}, U32(1)}))},
    {"ResetRequestIsHeaderOnly",
     [] {
         Atomic_Reset r;
         return PackedRequest(r);
     },
     Packet(194, 0, {})},
    {"GetConfigReplyCarriesRecord",
     [] {
         Atomic_Get_Config c;
         TarnConfigRecord rec{};
         rec.vendorId = 0x1FAE;
         rec.productId = 0x212C;
         rec.serialNumber = 1234;
         rec.firmwareRev = 8200;
         rec.rest[117] = 0xEE;
         c.SetConfig(rec);
         return PackedReply(c);
     },
     [] {
         ByteVec rec(128, 0);
         rec[0] = 0xAE, rec[1] = 0x1F, rec[2] = 0x2C, rec[3] = 0x21;
         rec[4] = 0xD2, rec[5] = 0x04, rec[8] = 0x08, rec[9] = 0x20, rec[127] = 0xEE;
         return Packet(73, 0, rec);
     }()},
    // A failed command answers with its own opcode, the error as status and no payload.
    {"PendingErrorReplacesReply",
     [] {
         Atomic_File_Read r;
         r.SetData(reinterpret_cast<const uint8_t*>("abc"), 3);
         r.SetPendingError(144);
         return PackedReply(r);
     },
     Packet(176, 144, {})},
    {"PendingErrorKeepsLow16Bits",
     [] {
         Atomic_File_CD c;
         c.SetPendingError(0x12345678);
         return PackedReply(c);
     },
     Packet(178, 0x5678, {})},
    {"GetConfigIgnoresPendingError",
     [] {
         Atomic_Get_Config c;
         c.SetPendingError(133);
         return PackedReply(c);
     },
     Packet(73, 0, ByteVec(128, 0))},
    {"SystemStateRequestCarriesGuard",
     [] {
         Atomic_Get_System_State s;
         return PackedRequest(s);
     },
     Packet(145, tarncmd::kSystemStateGuard, {})},
    {"WriteFileRequestStartsWithGuard",
     [] {
         Atomic_Write_File w;
         const uint8_t data[] = {9, 8};
         w.SetData(data, 2);
         return PackedRequest(w);
     },
     Packet(148, 0, Cat({U32(tarncmd::kWriteFileGuard), U32(0), U32(2), U32(0), ByteVec{9, 8}}))},
    {"ArmTriggerRequestStatusOne",
     [] {
         Atomic_Arm_Trigger a;
         return PackedRequest(a);
     },
     Packet(71, 1, {})},
    {"GetUserRequestByStatus",
     [] {
         Atomic_Get_User u;
         u.SetStatus(1);
         u.userIndex = 0x0A0B0C0D;
         return PackedRequest(u);
     },
     Packet(136, 1, U32(0x0A0B0C0D))},
    {"GetUserRequestOtherStatusIsEmpty",
     [] {
         Atomic_Get_User u;
         u.SetStatus(2);
         return PackedRequest(u);
     },
     Packet(136, 2, {})},
    {"VerifyManyRequest",
     [] {
         Macro_ID_Verify_Many m;
         m.itemSizes = {2, 1};
         m.items = {7, 7, 9};
         return PackedRequest(m);
     },
     Packet(164, 0, Cat({U32(2), U32(2), U32(1), ByteVec{7, 7, 9}}))},
    {"SystemMetricsReplyCountsByStatus",
     [] {
         Atomic_ID_Get_System_Metrics m;
         m.SetStatus(2);
         m.metrics.assign(56, 0x33);
         return PackedReply(m);
     },
     Packet(125, 2, ByteVec(56, 0x33))},
    {"TagRequestHas16BitLength",
     [] {
         Atomic_Set_Tag t;
         t.tag.bytes = {1, 2, 3};
         return PackedRequest(t);
     },
     Packet(135, 0, ByteVec{3, 0, 1, 2, 3})},
};

INSTANTIATE_TEST_SUITE_P(Cmd, PacketBytes, ::testing::ValuesIn(kBytesCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandBase, ErrorReplyParsesToItsStatus) {
    CmdPtr c = ParseReply({0x0D, 0x56, 0xE0, 0, 0, 0, 0x96, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_NE(As<Atomic_Error>(c), nullptr);
    EXPECT_EQ(As<Atomic_Error>(c)->GetErrorCode(), 150);
    int16_t status = 0;
    c->GetStatus(&status);
    EXPECT_EQ(status, 150);
}

TEST(CommandBase, StatusFFFFReadsAsMinusOne) {
    CmdPtr reply = ParseReply(Packet(224, -1, {}));
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->Status(), -1);
    // The request side stores the status straight into the object as well.
    CmdPtr request = ParseRequest({0x0D, 0x56, 0xC2, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->Status(), -1);
}

TEST(CommandBase, HeaderFieldsKeptWithoutChecking) {
    // Wrong magic and a payload length word that matches nothing: parsed all
    // the same, and both are kept.
    ByteVec p = Packet(194, 3, {});
    p[0] = 0x12;
    p[1] = 0x34;
    p[8] = 0x99;
    CmdPtr c = ParseReply(p);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ReceivedMagic(), 0x3412);
    EXPECT_EQ(c->ReceivedPayloadLength(), 0x99u);
    EXPECT_EQ(c->Status(), 3);
    EXPECT_EQ(c->GetOpcode(), 194u);
}

TEST(CommandBase, PackingTwiceGivesSameBytesAndOneBuffer) {
    Atomic_File_CD c;
    c.SetName("A:/config", 10);
    ByteVec first = PackedRequest(c);
    ByteVec second = PackedRequest(c);
    EXPECT_EQ(first, second);
    EXPECT_EQ(c.GetRequestSize(), 28u);
    // The first buffer was freed; the leak checker of the sanitizer build
    // would report it otherwise. The object hands out its current buffer.
    uint8_t* out = nullptr;
    uint32_t n = 0;
    ASSERT_TRUE(c.PackRequest(&out, &n));
    EXPECT_EQ(out, c.RequestBuffer());
}

TEST(CommandBase, ErrorCannotBeSentAsRequest) {
    Atomic_Error e;
    uint8_t* out = nullptr;
    uint32_t n = 0;
    EXPECT_FALSE(e.PackRequest(&out, &n));
    EXPECT_FALSE(e.UnpackRequest(Packet(224, 0, {}).data(), 14));
    EXPECT_EQ(e.GetRequestSize(), 0u);
    EXPECT_EQ(e.GetReplySize(), 14u);
    // A header cannot be written into a 0-byte request buffer.
    EXPECT_EQ(e.PackRequestHeader(0, 0), nullptr);
    EXPECT_EQ(e.RequestBuffer(), nullptr);
}

TEST(CommandBase, PendingErrorHandsOutHeaderAndReportsFalse) {
    Atomic_File_Dir_FindNext f;
    uint8_t* out = nullptr;
    uint32_t n = 0;
    EXPECT_TRUE(f.PackPendingError(&out, &n)); // no pending error: nothing packed
    EXPECT_EQ(out, nullptr);
    f.SetPendingError(142);
    EXPECT_EQ(f.GetPendingError(), 142);
    EXPECT_FALSE(f.PackPendingError(&out, &n));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Hex(ByteVec(out, out + n)), Hex(Packet(183, 142, {})));
    EXPECT_EQ(f.GetReplySize(), 14u);
    EXPECT_EQ(f.Status(), 142);
}

TEST(CommandBase, SizesFollowThePackedPayload) {
    Atomic_File_Write w;
    w.SetName("A:/config/FWIni.xml", 20);
    ByteVec data(1000, 0x41);
    w.SetData(data.data(), 1000);
    ASSERT_EQ(PackedRequest(w).size(), 42u + 20 + 1000);
    EXPECT_EQ(w.GetRequestSize(), 42u + 20 + 1000);

    Atomic_File_Dir_FindFirst f;
    f.SetName("FWIni.xml", 9);
    ASSERT_EQ(PackedReply(f).size(), 51u);
    EXPECT_EQ(f.GetReplySize(), 51u);
}

} // namespace
