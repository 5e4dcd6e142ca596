// Round trips through the firmware model: a request packed by the host's
// command classes, answered by the model, parsed again by the class of the
// reply's opcode, for every command the tools use and every error reply.
#include "FirmwareTestSupport.h"

#include "codec/Bytes.h"
#include "codec/PacketHeader.h"

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <tuple>

namespace {

class FirmwareModelTest : public FirmwareFixture {};

TEST_F(FirmwareModelTest, ConfigRecordCarriesIdentityAndTheRestAsGiven) {
    FirmwareModel::Options o;
    for (size_t i = 0; i < o.configRecord.size(); ++i)
        o.configRecord[i] = static_cast<uint8_t>(0xA0 + i);
    o.vendorId = 0x0525;
    o.productId = 0x3424;
    o.serialNumber = 0x12345; // only the low 16 bits fit the record
    o.firmwareRev = 8191;
    Model(o);
    auto req = Make<Atomic_Get_Config>();
    Reply r = Exchange(*req);
    ASSERT_TRUE(r.parsed);
    ASSERT_EQ(r.Opcode(), 73u);
    EXPECT_EQ(r.bytes.size(), 142u);
    auto& c = static_cast<Atomic_Get_Config&>(*r.cmd);
    EXPECT_EQ(c.GetVendorId(), 0x0525);
    EXPECT_EQ(c.GetProductId(), 0x3424);
    EXPECT_EQ(c.GetSerialNumber(), 0x2345);
    EXPECT_EQ(c.GetFirmwareRev(), 8191);
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(&c.GetConfig());
    EXPECT_EQ(rec[6], 0xA6);
    EXPECT_EQ(rec[7], 0xA7);
    for (size_t i = 10; i < 128; ++i)
        ASSERT_EQ(rec[i], static_cast<uint8_t>(0xA0 + i)) << i;
}

TEST_F(FirmwareModelTest, ReadReturnsTheHostFileWithItsTimeStamp) {
    const std::string host = image + "/config/FWIni.xml";
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    auto req = Named<Atomic_File_Read>(Z("A:/config/FWIni.xml"));
    ASSERT_EQ(req->GetNameLength(), 20u);
    Reply r = Exchange(*req);
    ASSERT_TRUE(r.parsed);
    ASSERT_EQ(r.Opcode(), 176u);
    auto& c = static_cast<Atomic_File_Read&>(*r.cmd);
    const std::string expected = ReadAll(host);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.GetData()), c.GetDataLength()), expected);
    EXPECT_EQ(c.attributes.size, expected.size());
    EXPECT_EQ(c.attributes.timeStamp, static_cast<uint32_t>(st.st_mtime));
    EXPECT_EQ(c.attributes.kind, TARN_ENTRY_FILE);
    EXPECT_EQ(r.bytes.size(), 14 + 24 + expected.size());
}

TEST_F(FirmwareModelTest, EmptyFileReadCarriesOnlyTheAttributes) {
    WriteAll(image + "/empty.bin", "");
    auto req = Named<Atomic_File_Read>(Z("A:/empty.bin"));
    Reply r = Exchange(*req);
    ASSERT_TRUE(r.parsed);
    ASSERT_EQ(r.Opcode(), 176u);
    EXPECT_EQ(r.bytes.size(), 14u + 24u);
    EXPECT_EQ(static_cast<Atomic_File_Read&>(*r.cmd).attributes.size, 0u);
}

TEST_F(FirmwareModelTest, WriteThenReadBack) {
    std::string data = "line one\r\nline two\r\n";
    data.push_back('\0');
    data += "\xff\x01 binary tail";
    auto w = WriteRequest("A:/config/policy/P7.xml", data);
    Reply wr = Exchange(*w);
    ASSERT_TRUE(wr.parsed);
    ASSERT_EQ(wr.Opcode(), 177u);
    EXPECT_EQ(wr.bytes.size(), 14u);
    EXPECT_EQ(ReadAll(image + "/config/policy/P7.xml"), data);

    auto rd = Named<Atomic_File_Read>(Z("A:/config/policy/P7.xml"));
    Reply rr = Exchange(*rd);
    ASSERT_TRUE(rr.parsed);
    auto& c = static_cast<Atomic_File_Read&>(*rr.cmd);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.GetData()), c.GetDataLength()), data);
}

TEST_F(FirmwareModelTest, DeleteRemovesTheHostFile) {
    auto del = Named<Atomic_File_Delete>(Z("A:/config/policy/P5.xml"));
    del->SetOption(1);
    Reply r = Exchange(*del);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.Opcode(), 181u);
    EXPECT_FALSE(Exists(image + "/config/policy/P5.xml"));
    EXPECT_TRUE(Exists(image + "/config/policy/Notes.txt"));
}

TEST_F(FirmwareModelTest, CurrentDirectoryFollowsCdAndResolvesRelativeNames) {
    auto cwdName = [&]() {
        auto req = Make<Atomic_File_GetCwd>();
        Reply r = Exchange(*req);
        EXPECT_TRUE(r.parsed);
        EXPECT_EQ(r.Opcode(), 179u);
        return r.parsed ? EntryOf<Atomic_File_GetCwd>(*r.cmd)
                        : std::make_pair(std::string(), TarnFileAttributes{});
    };
    EXPECT_EQ(cwdName().first, "A:/");
    EXPECT_EQ(cwdName().second.kind, TARN_ENTRY_DIRECTORY);

    auto cd = Named<Atomic_File_CD>(Z("A:/config/policy"));
    ASSERT_EQ(cd->GetNameLength(), 17u);
    Reply r = Exchange(*cd);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.Opcode(), 178u);
    EXPECT_EQ(cwdName().first, "A:/config/policy");

    auto rel = Named<Atomic_File_Read>(Z("P5.xml"));
    Reply rr = Exchange(*rel);
    ASSERT_TRUE(rr.parsed);
    ASSERT_EQ(rr.Opcode(), 176u);
    EXPECT_EQ(static_cast<Atomic_File_Read&>(*rr.cmd).GetDataLength(),
              ReadAll(image + "/config/policy/P5.xml").size());

    auto up = Named<Atomic_File_CD>(Z(".."));
    Exchange(*up);
    EXPECT_EQ(cwdName().first, "A:/config");

    // Lookup ignores ASCII case, the current directory keeps the stored case.
    auto mixed = Named<Atomic_File_CD>(Z("a:/CONFIG/Policy"));
    ASSERT_EQ(Exchange(*mixed).Error(), 0);
    EXPECT_EQ(cwdName().first, "A:/config/policy");
}

TEST_F(FirmwareModelTest, CurrentDirectoryNameCountsNulWhenAsked) {
    FirmwareModel::Options o;
    o.nameLengthCountsNul = true;
    Model(o);
    auto req = Make<Atomic_File_GetCwd>();
    Reply r = Exchange(*req);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(EntryOf<Atomic_File_GetCwd>(*r.cmd).first, std::string("A:/\0", 4));
}

TEST_F(FirmwareModelTest, ResetIsAnsweredAndReportedOnce) {
    auto cd = Named<Atomic_File_CD>(Z("A:/logs"));
    Exchange(*cd);
    EXPECT_FALSE(model->TakeResetRequest());
    auto reset = Make<Atomic_Reset>();
    Reply r = Exchange(*reset);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.Opcode(), 194u);
    EXPECT_EQ(r.bytes.size(), 14u);
    EXPECT_TRUE(model->TakeResetRequest());
    EXPECT_FALSE(model->TakeResetRequest());
    // A restarted sensor starts at the root.
    auto cwd = Make<Atomic_File_GetCwd>();
    Reply c = Exchange(*cwd);
    ASSERT_TRUE(c.parsed);
    EXPECT_EQ(EntryOf<Atomic_File_GetCwd>(*c.cmd).first, "A:/");
}

TEST_F(FirmwareModelTest, LoopbackAnswersItsOwnOpcode) {
    auto req = Make<Atomic_Loopback>();
    Reply r = Exchange(*req);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.Opcode(), 192u);
    EXPECT_EQ(r.bytes.size(), 14u);
}

// --- error replies ---

struct ErrorCase {
    const char* what;
    std::function<std::vector<uint8_t>()> packet;
    int16_t status;
    // The reply in the own form: its opcode (224 where the request names no
    // command) and its length (the bare header, or the normal reply of the
    // classes that send it regardless).
    uint32_t ownOpcode;
    size_t ownBytes = 14;
};

using ErrorForm = FirmwareModel::ErrorForm;

template <class C> std::vector<uint8_t> Packed(C& cmd) {
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    EXPECT_TRUE(cmd.PackRequest(&bytes, &n));
    return bytes ? std::vector<uint8_t>(bytes, bytes + n) : std::vector<uint8_t>{};
}
template <class C> std::function<std::vector<uint8_t>()> NamedPacket(const std::string& name) {
    return [name] {
        auto cmd = Named<C>(Z(name));
        return Packed(*cmd);
    };
}
template <class C> std::function<std::vector<uint8_t>()> Plain() {
    return [] {
        auto cmd = Make<C>();
        return Packed(*cmd);
    };
}
std::function<std::vector<uint8_t>()> Write(const std::string& name) {
    return [name] {
        auto cmd = WriteRequest(name, "data");
        return Packed(*cmd);
    };
}
std::vector<uint8_t> Header(uint32_t opcode, uint32_t payload, size_t total) {
    std::vector<uint8_t> p(total, 0);
    p[0] = 0x0D, p[1] = 0x56;
    codec::PutLe32(&p[2], opcode);
    if (total >= 12)
        codec::PutLe32(&p[8], payload);
    return p;
}

class FirmwareErrorTest : public FirmwareFixture,
                          public ::testing::WithParamInterface<std::tuple<ErrorCase, ErrorForm>> {};

TEST_P(FirmwareErrorTest, AnswersInTheErrorForm) {
    WriteAll(image + "/logs/keep.txt", "x"); // logs/ is not empty
    ASSERT_EQ(mkdir((image + "/config/spare").c_str(), 0755), 0);
    const ErrorCase& c = std::get<0>(GetParam());
    const ErrorForm form = std::get<1>(GetParam());
    FirmwareModel::Options o;
    o.errorForm = form;
    Model(o);
    Reply r = Raw(c.packet());
    EXPECT_EQ(r.Error(), c.status) << c.what;
    if (form == ErrorForm::Atomic) {
        ASSERT_TRUE(r.parsed) << c.what;
        EXPECT_EQ(r.Opcode(), 224u) << c.what;
        EXPECT_EQ(r.bytes.size(), 14u) << c.what;
        return;
    }
    EXPECT_EQ(r.Opcode(), c.ownOpcode) << c.what;
    ASSERT_EQ(r.bytes.size(), c.ownBytes) << c.what;
    EXPECT_EQ(codec::ParsePacketHeader(r.bytes.data()).payloadLength, c.ownBytes - 14) << c.what;
    if (c.ownOpcode == 73) {
        // The normal reply: the sensor's record, with the error as status.
        ASSERT_TRUE(r.parsed);
        EXPECT_EQ(static_cast<Atomic_Get_Config&>(*r.cmd).GetVendorId(), 0x1FAE);
    }
}

const ErrorCase kErrorCases[] = {
    {"cd to a missing folder", NamedPacket<Atomic_File_CD>("A:/nowhere"), 140, 178},
    {"cd to a file", NamedPacket<Atomic_File_CD>("A:/version.txt"), 140, 178},
    {"cd to another drive", NamedPacket<Atomic_File_CD>("C:/"), 140, 178},
    {"read a missing file", NamedPacket<Atomic_File_Read>("A:/config/none.xml"), 144, 176},
    {"read a folder", NamedPacket<Atomic_File_Read>("A:/config"), 144, 176},
    {"read the root", NamedPacket<Atomic_File_Read>("A:/"), 144, 176},
    {"delete a missing file", NamedPacket<Atomic_File_Delete>("A:/none"), 141, 181},
    {"delete a folder that is not empty", NamedPacket<Atomic_File_Delete>("A:/logs"), 141, 181},
    {"delete the root", NamedPacket<Atomic_File_Delete>("A:/"), 141, 181},
    {"write into a missing folder", Write("A:/nowhere/x.txt"), 143, 177},
    {"write over a folder", Write("A:/config/spare"), 143, 177},
    {"write to the root itself", Write("A:/"), 143, 177},
    {"find next before find first", Plain<Atomic_File_Dir_FindNext>(), 142, 183},
    {"opcode not in the catalogue", [] { return Header(5, 0, 14); }, 133, 224},
    {"opcode 243", [] { return Header(243, 0, 14); }, 133, 224},
    {"an error reply sent as a request", [] { return Header(224, 0, 14); }, 133, 224},
    {"a command without behaviour here", Plain<Atomic_Get_Image>(), 135, 65},
    {"volume attributes", Plain<Atomic_File_Get_Attributes>(), 135, 180},
    {"truncated name",
     [] {
         auto p = Header(176, 24, 14 + 24);
         codec::PutLe32(&p[12], 20);
         p.resize(12 + 4 + 5); // the name stops after 5 bytes
         return p;
     },
     134, 176},
    {"name longer than 64 bytes",
     [] {
         auto p = Header(178, 4 + 65, 14 + 4 + 65);
         codec::PutLe32(&p[12], 65);
         std::memset(&p[16], 'a', 65);
         return p;
     },
     134, 178},
    {"write whose size word exceeds its data",
     [] {
         auto cmd = WriteRequest("A:/x.txt", "data");
         auto p = Packed(*cmd);
         codec::PutLe32(&p[12], 4000);
         return p;
     },
     134, 177},
    {"shorter than a header",
     [] {
         return std::vector<uint8_t>{0x0D, 0x56, 0x49};
     },
     134, 224},
    // The five classes that send their normal reply also on a failure.
    {"config request without its length word", [] { return Header(73, 0, 14); }, 134, 73, 142},
    {"arm trigger", Plain<Atomic_Arm_Trigger>(), 135, 71, 14},
    {"system state", Plain<Atomic_Get_System_State>(), 135, 145, 102},
    {"barcode data", Plain<Atomic_Barcode_Get_Data>(), 135, 168, 18},
    {"barcode details", Plain<Atomic_Barcode_Get_Details>(), 135, 169, 1596},
};

INSTANTIATE_TEST_SUITE_P(Failures, FirmwareErrorTest,
                         ::testing::Combine(::testing::ValuesIn(kErrorCases),
                                            ::testing::Values(ErrorForm::Own, ErrorForm::Atomic)),
                         [](const ::testing::TestParamInfo<std::tuple<ErrorCase, ErrorForm>>& i) {
                             return "Row" + std::to_string(i.index / 2) +
                                    (std::get<1>(i.param) == ErrorForm::Own ? "_own" : "_atomic");
                         });

// A forced error (Options::forcedErrors) and a refused request (Refuse, the
// emulator's --error rule) fail without running, answered in the form.
TEST_F(FirmwareModelTest, ForcedAndRefusedRequestsFailWithoutRunning) {
    for (ErrorForm form : {ErrorForm::Own, ErrorForm::Atomic}) {
        SCOPED_TRACE(form == ErrorForm::Own ? "own" : "atomic");
        const bool own = form == ErrorForm::Own;
        FirmwareModel::Options o;
        o.errorForm = form;
        o.forcedErrors[73] = 139;
        o.forcedErrors[177] = 143;
        Model(o);
        auto cfg = Make<Atomic_Get_Config>();
        Reply r = Exchange(*cfg);
        EXPECT_EQ(r.Error(), 139);
        EXPECT_EQ(r.Opcode(), own ? 73u : 224u);
        EXPECT_EQ(r.bytes.size(), own ? 142u : 14u);
        auto w = WriteRequest("A:/new.txt", "x");
        r = Exchange(*w);
        EXPECT_EQ(r.Error(), 143);
        EXPECT_EQ(r.Opcode(), own ? 177u : 224u);
        EXPECT_EQ(r.bytes.size(), 14u);
        EXPECT_FALSE(Exists(image + "/new.txt"));

        o.forcedErrors.clear();
        Model(o);
        struct Refused {
            std::vector<uint8_t> request;
            uint32_t opcode; // of the own form's reply
            size_t bytes;
        };
        auto write = WriteRequest("A:/other.txt", "y");
        const Refused refused[] = {
            {Packed(*cfg), 73, 142},
            {Packed(*write), 177, 14},
            {Header(5, 0, 14), 224, 14}, // no such command: Atomic_Error in both forms
            {{0x0D, 0x56, 0xB1}, 224, 14},
        };
        for (const Refused& x : refused) {
            const std::vector<uint8_t> reply =
                model->Refuse(x.request.data(), x.request.size(), -170);
            ASSERT_GE(reply.size(), 14u);
            const codec::PacketHeader header = codec::ParsePacketHeader(reply.data());
            EXPECT_EQ(header.status, -170);
            EXPECT_EQ(header.opcode, own ? x.opcode : 224u);
            EXPECT_EQ(reply.size(), own ? x.bytes : 14u);
        }
        EXPECT_FALSE(Exists(image + "/other.txt"));
    }
}

TEST_F(FirmwareModelTest, ReadLargerThanTheHostCanReceiveIsRefused) {
    FirmwareModel::Options o;
    o.maxReplyBytes = 14 + 24 + 4095; // CalImages.bin has 4096 bytes
    Model(o);
    auto rd = Named<Atomic_File_Read>(Z("A:/config/calibration/CalImages.bin"));
    EXPECT_EQ(Exchange(*rd).Error(), 150);
    o.maxReplyBytes = 14 + 24 + 4096;
    Model(o);
    auto again = Named<Atomic_File_Read>(Z("A:/config/calibration/CalImages.bin"));
    Reply r = Exchange(*again);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.Opcode(), 176u);
}

TEST_F(FirmwareModelTest, RequestStatusIsNotEchoed) {
    auto cfg = Make<Atomic_Get_Config>();
    cfg->SetStatus(77);
    Reply r = Exchange(*cfg);
    ASSERT_TRUE(r.parsed);
    int16_t status = -1;
    r.cmd->GetStatus(&status);
    EXPECT_EQ(status, 0);
}

} // namespace
