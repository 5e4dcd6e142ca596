// Both ends of an exchange through the command classes: the host packs a
// request, the sensor side parses it into a fresh object from the factory,
// answers, and the host parses the reply into the class its opcode names.
#include <functional>

#include <gtest/gtest.h>

#include "CmdTestUtil.h"

namespace {

struct Exchange {
    const char* name;
    int opcode;
    std::function<void(ICmd&)> fillRequest;          // host side
    std::function<void(ICmd&)> checkRequestAndReply; // sensor side: check, then fill the reply
    std::function<void(ICmd&)> checkReply;           // host side, parsed reply
};

template <class T> T& Is(ICmd& c) {
    T* t = dynamic_cast<T*>(&c);
    if (t == nullptr)
        throw std::runtime_error(std::string("wrong class ") + typeid(c).name());
    return *t;
}

ByteVec Seq(size_t n, uint8_t start = 0) {
    ByteVec v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(start + i * 7);
    return v;
}

const Exchange kExchanges[] = {
    {"GetConfig", 73, [](ICmd&) {},
     [](ICmd& c) {
         auto& g = Is<Atomic_Get_Config>(c);
         EXPECT_EQ(g.requestedLength, 128u);
         TarnConfigRecord rec{};
         rec.vendorId = 0x1FAE;
         rec.productId = 0x212C;
         rec.serialNumber = 4321;
         rec.unused6 = 0xBEEF;
         rec.firmwareRev = 8201;
         for (int i = 0; i < 118; ++i)
             rec.rest[i] = static_cast<uint8_t>(i);
         g.SetConfig(rec);
     },
     [](ICmd& c) {
         auto& g = Is<Atomic_Get_Config>(c);
         EXPECT_EQ(g.GetVendorId(), 0x1FAE);
         EXPECT_EQ(g.GetProductId(), 0x212C);
         EXPECT_EQ(g.GetSerialNumber(), 4321);
         EXPECT_EQ(g.GetConfig().unused6, 0xBEEF);
         EXPECT_EQ(g.GetFirmwareRev(), 8201);
         EXPECT_EQ(g.GetConfig().rest[117], 117);
         EXPECT_EQ(g.GetReplySize(), 142u);
     }},
    {"Reset", 194, [](ICmd&) {}, [](ICmd& c) { Is<Atomic_Reset>(c); },
     [](ICmd& c) { EXPECT_EQ(c.Status(), 0); }},
    {"FormatVolume", 184, [](ICmd&) {}, [](ICmd& c) { Is<Atomic_Format_Volume>(c); },
     [](ICmd& c) { Is<Atomic_Format_Volume>(c); }},
    {"FileRead", 176, [](ICmd& c) { Is<Atomic_File_Read>(c).SetName("A:/config/FWIni.xml", 20); },
     [](ICmd& c) {
         auto& r = Is<Atomic_File_Read>(c);
         EXPECT_EQ(r.GetNameLength(), 20u);
         EXPECT_STREQ(r.GetName(), "A:/config/FWIni.xml");
         ByteVec content = Seq(70000);
         r.SetData(content.data(), 70000);
         r.attributes.timeStamp = 1700000000;
         r.attributes.kind = 1;
         r.attributes.reserved[1] = 42;
     },
     [](ICmd& c) {
         auto& r = Is<Atomic_File_Read>(c);
         EXPECT_EQ(r.attributes.size, 70000u);
         EXPECT_EQ(r.attributes.timeStamp, 1700000000u);
         EXPECT_EQ(r.attributes.reserved[1], 42u);
         EXPECT_EQ(r.attributes.kind, 1u);
         ASSERT_EQ(r.GetDataLength(), 70000u);
         EXPECT_EQ(ByteVec(r.GetData(), r.GetData() + 70000), Seq(70000));
     }},
    {"FileReadEmpty", 176, [](ICmd& c) { Is<Atomic_File_Read>(c).SetName("A:/e", 5); },
     [](ICmd& c) { Is<Atomic_File_Read>(c).SetData(nullptr, 0); },
     [](ICmd& c) {
         EXPECT_EQ(Is<Atomic_File_Read>(c).attributes.size, 0u);
         EXPECT_EQ(Is<Atomic_File_Read>(c).GetDataLength(), 0u);
     }},
    {"FileWrite", 177,
     [](ICmd& c) {
         auto& w = Is<Atomic_File_Write>(c);
         w.SetName("A:/config/policy/p.xml", 23);
         ByteVec content = Seq(5000, 3);
         w.SetData(content.data(), 5000);
         w.attributes.timeStamp = 77;
         w.attributes.kind = 1;
     },
     [](ICmd& c) {
         auto& w = Is<Atomic_File_Write>(c);
         EXPECT_STREQ(w.GetName(), "A:/config/policy/p.xml");
         EXPECT_EQ(w.GetNameLength(), 23u);
         EXPECT_EQ(w.attributes.size, 5000u);
         EXPECT_EQ(w.attributes.timeStamp, 77u);
         EXPECT_EQ(w.attributes.kind, 1u);
         EXPECT_EQ(ByteVec(w.GetData(), w.GetData() + w.GetDataLength()), Seq(5000, 3));
     },
     [](ICmd& c) { Is<Atomic_File_Write>(c); }},
    {"FileCD", 178, [](ICmd& c) { Is<Atomic_File_CD>(c).SetName("A:/config/policy", 17); },
     [](ICmd& c) {
         EXPECT_STREQ(Is<Atomic_File_CD>(c).GetName(), "A:/config/policy");
         EXPECT_EQ(Is<Atomic_File_CD>(c).GetNameLength(), 17u);
     },
     [](ICmd& c) { Is<Atomic_File_CD>(c); }},
    {"FileDelete", 181,
     [](ICmd& c) {
         Is<Atomic_File_Delete>(c).SetName("A:/old.bin", 11);
         Is<Atomic_File_Delete>(c).SetOption(1);
     },
     [](ICmd& c) {
         EXPECT_STREQ(Is<Atomic_File_Delete>(c).GetName(), "A:/old.bin");
         EXPECT_EQ(Is<Atomic_File_Delete>(c).GetOption(), 1u);
     },
     [](ICmd& c) { Is<Atomic_File_Delete>(c); }},
    {"FindFirst", 182, [](ICmd&) {},
     [](ICmd& c) {
         auto& f = Is<Atomic_File_Dir_FindFirst>(c);
         f.attributes = TarnFileAttributes{0, 5, {0, 0, 0}, 2};
         f.SetName("config", 6);
     },
     [](ICmd& c) {
         auto& f = Is<Atomic_File_Dir_FindFirst>(c);
         EXPECT_EQ(f.GetNameLength(), 6u);
         EXPECT_STREQ(f.GetName(), "config");
         EXPECT_EQ(f.GetAttributes().kind, 2u);
     }},
    {"FindNextLongestName", 183, [](ICmd&) {},
     [](ICmd& c) { Is<Atomic_File_Dir_FindNext>(c).SetName(std::string(64, 'n').c_str(), 64); },
     [](ICmd& c) {
         auto& f = Is<Atomic_File_Dir_FindNext>(c);
         EXPECT_EQ(f.GetNameLength(), 64u);
         EXPECT_EQ(std::string(f.GetName()), std::string(64, 'n'));
     }},
    {"GetCwd", 179, [](ICmd&) {},
     [](ICmd& c) { Is<Atomic_File_GetCwd>(c).SetName("A:/config", 9); },
     [](ICmd& c) { EXPECT_STREQ(Is<Atomic_File_GetCwd>(c).GetName(), "A:/config"); }},
    // The commands with layouts of their own.
    {"GetUserByIndex", 136,
     [](ICmd& c) {
         c.SetStatus(1);
         Is<Atomic_Get_User>(c).userIndex = 12;
     },
     [](ICmd& c) {
         auto& u = Is<Atomic_Get_User>(c);
         EXPECT_EQ(u.Status(), 1);
         EXPECT_EQ(u.userIndex, 12u);
         u.SetStatus(0);
         codec::PutLe32(u.user.data() + 8, 300);
         u.userData = Seq(300);
     },
     [](ICmd& c) { EXPECT_EQ(Is<Atomic_Get_User>(c).userData, Seq(300)); }},
    {"GetUserByRecord", 136, [](ICmd& c) { Is<Atomic_Get_User>(c).query[271] = 0x5C; },
     [](ICmd& c) { EXPECT_EQ(Is<Atomic_Get_User>(c).query[271], 0x5C); },
     [](ICmd& c) { EXPECT_TRUE(Is<Atomic_Get_User>(c).userData.empty()); }},
    {"AddUser", 137,
     [](ICmd& c) {
         auto& u = Is<Atomic_Add_User>(c);
         codec::PutLe32(u.user.data() + 8, 17);
         u.userData = Seq(17);
     },
     [](ICmd& c) { EXPECT_EQ(Is<Atomic_Add_User>(c).userData, Seq(17)); }, [](ICmd&) {}},
    {"UserRecords", 116, [](ICmd& c) { Is<Atomic_ID_Get_User_Record>(c).query[0] = 9; },
     [](ICmd& c) {
         auto& u = Is<Atomic_ID_Get_User_Record>(c);
         EXPECT_EQ(u.query[0], 9);
         codec::PutLe32(u.recordHeader.data() + 40, 2);
         u.records = Seq(4096);
     },
     [](ICmd& c) { EXPECT_EQ(Is<Atomic_ID_Get_User_Record>(c).records, Seq(4096)); }},
    {"SetUserRecords", 117,
     [](ICmd& c) {
         auto& u = Is<Atomic_ID_Set_User_Record>(c);
         codec::PutLe32(u.recordHeader.data() + 40, 1);
         u.records = Seq(2048);
     },
     [](ICmd& c) { EXPECT_EQ(Is<Atomic_ID_Set_User_Record>(c).records, Seq(2048)); }, [](ICmd&) {}},
    {"SystemMetrics", 125, [](ICmd&) {},
     [](ICmd& c) {
         c.SetStatus(3);
         Is<Atomic_ID_Get_System_Metrics>(c).metrics = Seq(84);
     },
     [](ICmd& c) {
         EXPECT_EQ(c.Status(), 3);
         EXPECT_EQ(Is<Atomic_ID_Get_System_Metrics>(c).metrics, Seq(84));
     }},
    {"VerifyMany", 164,
     [](ICmd& c) {
         auto& m = Is<Macro_ID_Verify_Many>(c);
         m.itemSizes = {3, 0, 5};
         m.items = Seq(8);
     },
     [](ICmd& c) {
         auto& m = Is<Macro_ID_Verify_Many>(c);
         EXPECT_EQ(m.itemSizes, (std::vector<uint32_t>{3, 0, 5}));
         EXPECT_EQ(m.items, Seq(8));
     },
     [](ICmd&) {}},
    {"WriteFileReadFile", 149, [](ICmd& c) { Is<Atomic_Read_File>(c).SetFileSelector(4); },
     [](ICmd& c) {
         auto& r = Is<Atomic_Read_File>(c);
         EXPECT_EQ(r.fileSelector, 4u);
         codec::PutLe32(r.header.data() + 8, 10);
         r.data = Seq(10);
     },
     [](ICmd& c) {
         auto& r = Is<Atomic_Read_File>(c);
         ASSERT_EQ(r.GetDataLength(), 10u);
         EXPECT_EQ(ByteVec(r.GetData(), r.GetData() + 10), Seq(10));
     }},
    {"WriteFile", 148, [](ICmd& c) { Is<Atomic_Write_File>(c).SetData(Seq(6).data(), 6); },
     [](ICmd& c) {
         auto& w = Is<Atomic_Write_File>(c);
         EXPECT_EQ(codec::GetLe32(w.header.data()), tarncmd::kWriteFileGuard);
         EXPECT_EQ(w.GetDataLength(), 6u);
         EXPECT_EQ(w.data, Seq(6));
     },
     [](ICmd&) {}},
    {"TagBothWays", 140, [](ICmd&) {}, [](ICmd& c) { Is<Atomic_Get_Tag>(c).tag.bytes = Seq(1000); },
     [](ICmd& c) { EXPECT_EQ(Is<Atomic_Get_Tag>(c).tag.bytes, Seq(1000)); }},
};

class RoundTrip : public ::testing::TestWithParam<Exchange> {};

TEST_P(RoundTrip, HostToSensorAndBack) {
    const Exchange& e = GetParam();
    CmdPtr host(CreateCommand(e.opcode));
    ASSERT_NE(host, nullptr);
    e.fillRequest(*host);
    ByteVec request = PackedRequest(*host);
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(request.size(), host->GetRequestSize());

    CmdPtr sensor = ParseRequest(request);
    ASSERT_NE(sensor, nullptr) << Hex(request);
    EXPECT_TRUE(typeid(*sensor) == typeid(*host));
    e.checkRequestAndReply(*sensor);
    ByteVec reply = PackedReply(*sensor);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply.size(), sensor->GetReplySize());

    CmdPtr parsed = ParseReply(reply);
    ASSERT_NE(parsed, nullptr) << Hex(reply);
    EXPECT_EQ(parsed->GetOpcode(), static_cast<uint32_t>(e.opcode));
    e.checkReply(*parsed);
    // What parsed packs back to the same bytes.
    EXPECT_EQ(PackedReply(*parsed), reply);
}

INSTANTIATE_TEST_SUITE_P(Cmd, RoundTrip, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The sensor's failures reach the host as Atomic_Error replies with the
// status unchanged, whatever the request was.
TEST(ErrorReplies, ParseAsErrorWithTheirStatus) {
    for (int16_t status : {133, 135, 140, 141, 142, 143, 144, -1, 0x7FFF}) {
        Atomic_Error e;
        e.SetErrorCode(status);
        CmdPtr parsed = ParseReply(PackedReply(e));
        ASSERT_NE(As<Atomic_Error>(parsed), nullptr);
        EXPECT_EQ(As<Atomic_Error>(parsed)->GetErrorCode(), status);
    }
}

// A pending-error reply keeps the request's opcode. Commands whose reply is
// bare anyway parse it and carry the status; those whose reply has fields
// refuse it, so the host never reads fields the sensor did not send.
TEST(ErrorReplies, PendingErrorReplyOnTheHost) {
    struct Case {
        int opcode;
        bool parses;
    };
    for (Case k : {Case{178, true}, Case{181, true}, Case{177, true}, Case{194, true},
                   Case{176, false}, Case{182, false}, Case{183, false}}) {
        SCOPED_TRACE(k.opcode);
        CmdPtr sensor(CreateCommand(k.opcode));
        sensor->SetPendingError(141);
        CmdPtr parsed = ParseReply(PackedReply(*sensor));
        EXPECT_EQ(parsed != nullptr, k.parses);
        if (parsed) {
            EXPECT_EQ(parsed->Status(), 141);
        }
    }
}

} // namespace
