// The factory over every opcode 0-255: which exist, their classes, presets,
// and the packet sizes of a new object's request and reply.
#include <map>
#include <set>
#include <typeinfo>

#include <gtest/gtest.h>

#include "CmdTestUtil.h"

namespace {

struct Row {
    int opcode;
    const char* name;
    const std::type_info* type;
    uint32_t presetRequest, presetReply;
    int16_t presetStatus;
    uint32_t packedRequest, packedReply; // 0: packing must fail
};

#define ROW(op, C, preq, prep, st, req, rep)                                                       \
    { op, #C, &typeid(C), preq, prep, st, req, rep }
constexpr int16_t G = tarncmd::kSystemStateGuard;

const Row kCatalogue[] = {
    ROW(4, Macro_Match, 14, 14, 0, 22, 18),
    ROW(6, Macro_Vid_Stream, 14, 14, 0, 22, 14),
    ROW(65, Atomic_Get_Image, 18, 14, 0, 18, 22),
    ROW(66, Atomic_Set_Image, 14, 14, 0, 18, 14),
    ROW(67, Atomic_Get_Composite_Image, 14, 14, 0, 14, 22),
    ROW(68, Atomic_Set_Composite_Image, 14, 14, 0, 18, 14),
    ROW(69, Atomic_Get_Template, 14, 14, 0, 14, 18),
    ROW(70, Atomic_Set_Template, 14, 14, 0, 18, 14),
    ROW(71, Atomic_Arm_Trigger, 14, 14, 1, 14, 14),
    ROW(72, Atomic_Get_Acq_Status, 14, 14, 0, 14, 18),
    ROW(73, Atomic_Get_Config, 18, 142, 0, 18, 142),
    ROW(74, Atomic_Get_Status, 14, 14, 0, 14, 50),
    ROW(75, Atomic_Get_Cal, 14, 14, 0, 14, 18),
    ROW(76, Atomic_Get_Cmd, 14, 14, 0, 14, 82),
    ROW(77, Atomic_Set_Cmd, 18, 14, 0, 18, 14),
    ROW(78, Atomic_Set_Cal, 14, 14, 0, 18, 14),
    ROW(79, Atomic_Set_Record, 14, 14, 0, 22, 14),
    ROW(82, Atomic_Write_Flash, 14, 14, 0, 22, 14),
    ROW(83, Atomic_Get_Record, 14, 14, 0, 14, 14),
    ROW(84, Atomic_Set_LED, 14, 14, 0, 22, 14),
    ROW(85, Atomic_Get_Serial, 14, 22, 0, 14, 22),
    ROW(86, Atomic_Config_Comport, 14, 14, 0, 22, 14),
    ROW(87, Atomic_Process, 14, 14, 0, 18, 14),
    ROW(88, Atomic_Set_Option, 14, 14, 0, 18, 14),
    ROW(89, Atomic_Truncate_378, 14, 14, 0, 22, 18),
    ROW(96, Atomic_Match_Ex, 14, 14, 0, 22, 22),
    ROW(97, Atomic_Spoof_Get_Template, 14, 14, -1, 18, 18),
    ROW(98, Atomic_Set_GPIO, 14, 14, 0, 15, 14),
    ROW(99, Atomic_Get_GPIO, 14, 14, 0, 14, 15),
    ROW(100, Atomic_Cancel_Operation, 14, 14, 0, 14, 14),
    ROW(101, Atomic_Get_FIR_Image, 14, 14, 0, 22, 18),
    ROW(112, Macro_ID_Create_DB, 14, 14, 0, 46, 14),
    ROW(113, Macro_ID_Set_Working_DB, 14, 14, 0, 18, 14),
    ROW(115, Macro_ID_Verify_User_Record, 14, 14, 0, 58, 14),
    ROW(116, Atomic_ID_Get_User_Record, 14, 14, 0, 58, 58),
    ROW(117, Atomic_ID_Set_User_Record, 14, 14, 0, 58, 14),
    ROW(118, Macro_ID_Enroll_User_Record, 14, 14, 0, 58, 14),
    ROW(119, Macro_ID_Identify_378, 14, 14, 0, 18, 14),
    ROW(120, Macro_ID_Delete_DB, 14, 14, 0, 18, 14),
    ROW(121, Macro_ID_Identify, 14, 14, 0, 14, 14),
    ROW(122, Atomic_ID_Get_DB_Metrics, 14, 14, 0, 42, 42),
    ROW(123, Atomic_ID_Get_Result, 14, 14, 0, 14, 82),
    ROW(124, Atomic_ID_Delete_User_Record, 14, 14, 0, 58, 14),
    ROW(125, Atomic_ID_Get_System_Metrics, 14, 14, 0, 14, 14),
    ROW(126, Atomic_ID_Get_Parameters, 14, 14, 0, 14, 34),
    ROW(127, Atomic_ID_Set_Parameters, 14, 14, 0, 34, 14),
    ROW(128, Atomic_Set_Verification_Rules, 14, 14, 0, 42, 14),
    ROW(129, Atomic_Get_Verification_Rules, 14, 14, 0, 14, 42),
    ROW(130, Macro_Enroll_User, 14, 14, 0, 286, 14),
    ROW(131, Macro_Verify_User, 14, 14, 0, 286, 14),
    ROW(132, Atomic_Delete_User, 14, 14, 0, 14, 14),
    ROW(133, Atomic_Get_DB_Metrics, 14, 14, 0, 14, 30),
    ROW(134, Atomic_Format_DB, 14, 14, 0, 14, 14),
    ROW(135, Atomic_Set_Tag, 14, 14, 0, 16, 14),
    ROW(136, Atomic_Get_User, 14, 14, 0, 286, 286),
    ROW(137, Atomic_Add_User, 14, 14, 0, 286, 14),
    ROW(139, Atomic_Get_OP_Status, 14, 14, 0, 14, 30),
    ROW(140, Atomic_Get_Tag, 14, 14, 0, 14, 16),
    ROW(141, Atomic_Get_DSM_EEPROM, 14, 14, 0, 14, 1830),
    ROW(142, Atomic_Set_DSM_EEPROM, 18, 14, 0, 18, 14),
    ROW(145, Atomic_Get_System_State, 14, 102, G, 14, 102),
    ROW(148, Atomic_Write_File, 14, 14, 0, 30, 14),
    ROW(149, Atomic_Read_File, 14, 14, 0, 18, 30),
    ROW(150, Atomic_Get_Spoof_Details, 14, 14, 0, 14, 254),
    ROW(151, Atomic_Get_Spoof_Details_V2, 14, 14, 0, 14, 698),
    ROW(152, Atomic_Get_EEPROM, 14, 14, 0, 14, 90),
    ROW(153, Atomic_Set_EEPROM, 18, 14, 0, 18, 14),
    ROW(154, Macro_Verify_378, 14, 14, 0, 18, 14),
    ROW(160, Macro_ID_Verify_378, 14, 14, 0, 62, 14),
    ROW(161, Macro_Save_Last_Capture, 14, 14, 0, 14, 14),
    ROW(162, Macro_Update_Firmware, 14, 14, 0, 18, 14),
    ROW(163, Atomic_ID_Get_User_Record_Header, 14, 14, 0, 14, 58),
    ROW(164, Macro_ID_Verify_Many, 14, 14, 0, 18, 14),
    ROW(168, Atomic_Barcode_Get_Data, 14, 14, 0, 14, 18),
    ROW(169, Atomic_Barcode_Get_Details, 14, 1596, 0, 14, 1596),
    ROW(170, Atomic_Enc_Get_Serial_Number, 14, 14, 0, 14, 22),
    ROW(171, Atomic_Enc_Get_Rnd_Number, 14, 14, 0, 14, 46),
    ROW(172, Atomic_Enc_Decrypt, 14, 14, 0, 50, 50),
    ROW(173, Atomic_Enc_Set_Parameters, 14, 14, 0, 30, 14),
    ROW(174, Atomic_Enc_VerifyMatch, 14, 14, 0, 86, 26),
    ROW(175, Atomic_Enc_Enroll, 14, 14, 0, 14, 14),
    ROW(176, Atomic_File_Read, 14, 14, 0, 18, 38),
    ROW(177, Atomic_File_Write, 14, 14, 0, 42, 14),
    ROW(178, Atomic_File_CD, 14, 14, 0, 18, 14),
    ROW(179, Atomic_File_GetCwd, 14, 14, 0, 14, 42),
    ROW(180, Atomic_File_Get_Attributes, 14, 14, 0, 14, 30),
    ROW(181, Atomic_File_Delete, 14, 14, 0, 22, 14),
    ROW(182, Atomic_File_Dir_FindFirst, 14, 14, 0, 14, 42),
    ROW(183, Atomic_File_Dir_FindNext, 14, 14, 0, 14, 42),
    ROW(184, Atomic_Format_Volume, 14, 14, 0, 14, 14),
    ROW(192, Atomic_Loopback, 14, 14, 0, 14, 14),
    ROW(194, Atomic_Reset, 14, 14, 0, 14, 14),
    ROW(195, Atomic_BIT, 14, 14, 0, 14, 14),
    ROW(196, Atomic_Test, 14, 14, 0, 14, 14),
    ROW(197, Atomic_Start_Burnin, 14, 14, 0, 14, 14),
    ROW(198, Atomic_Stop_Burnin, 14, 14, 0, 14, 14),
    ROW(224, Atomic_Error, 0, 14, 0, 0, 14),
    ROW(240, Atomic_Enc_Capture, 14, 14, 0, 18, 14),
    ROW(241, Atomic_Enc_ReturnCapturedBIR, 14, 14, 0, 75, 50),
    ROW(242, Atomic_Enc_Factory_Set_Key, 14, 14, 0, 78, 14),
};
#undef ROW

TEST(CommandFactory, EveryOpcodeFrom0To255) {
    std::map<int, const Row*> expected;
    for (const Row& r : kCatalogue)
        expected[r.opcode] = &r;
    ASSERT_EQ(expected.size(), 100u);
    for (int op = 0; op < 256; ++op) {
        SCOPED_TRACE("opcode " + std::to_string(op));
        CmdPtr c(CreateCommand(op));
        auto it = expected.find(op);
        if (it == expected.end()) {
            EXPECT_EQ(c, nullptr);
            EXPECT_EQ(CommandClassName(op), nullptr);
            continue;
        }
        const Row& r = *it->second;
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(typeid(*c) == *r.type) << typeid(*c).name();
        ASSERT_NE(CommandClassName(op), nullptr);
        EXPECT_STREQ(CommandClassName(op), r.name);
        EXPECT_EQ(c->GetOpcode(), static_cast<uint32_t>(op));
        EXPECT_EQ(c->GetRequestSize(), r.presetRequest);
        EXPECT_EQ(c->GetReplySize(), r.presetReply);
        EXPECT_EQ(c->Status(), r.presetStatus);
        EXPECT_EQ(c->GetPendingError(), 0);
        EXPECT_EQ(c->RequestBuffer(), nullptr);
        EXPECT_EQ(c->ReplyBuffer(), nullptr);
        EXPECT_EQ(c->ReceivedMagic(), 0);
        EXPECT_EQ(c->ReceivedPayloadLength(), 0u);

        ByteVec request = PackedRequest(*c);
        EXPECT_EQ(request.size(), r.packedRequest);
        if (!request.empty()) {
            EXPECT_EQ(c->GetRequestSize(), r.packedRequest);
            EXPECT_EQ(request[0], 0x0D);
            EXPECT_EQ(request[1], 0x56);
            EXPECT_EQ(request[2], op);
            EXPECT_EQ(request[8] | request[9] << 8, static_cast<int>(r.packedRequest - 14));
        }
        ByteVec reply = PackedReply(*c);
        EXPECT_EQ(reply.size(), r.packedReply);
        EXPECT_EQ(c->GetReplySize(), r.packedReply);
    }
    for (int op : {-1, 256, 0x149, 0x7FFFFFFF})
        EXPECT_EQ(CmdPtr(CreateCommand(op)), nullptr) << op;
}

// Default field values the catalogue names, as they appear in the packed request.
TEST(CommandFactory, DefaultFieldValuesInPackedRequest) {
    struct Default {
        int opcode;
        size_t offset;
        uint32_t value;
    };
    const Default defaults[] = {
        {73, 12, 128},                       // requested configuration length
        {6, 12, 4},                          // stream control blob length word
        {82, 12, 4},                         // flash blob: 4 bytes
        {84, 12, 4},                         // LED blob length word
        {86, 12, 4},                         // comport blob length word
        {101, 12, 255},                      // FIR image format
        {173, 20, 16},                       // after two empty blobs
        {148, 12, tarncmd::kWriteFileGuard}, // write guard
    };
    for (const Default& d : defaults) {
        SCOPED_TRACE(d.opcode);
        CmdPtr c(CreateCommand(d.opcode));
        ASSERT_NE(c, nullptr);
        ByteVec p = PackedRequest(*c);
        ASSERT_GE(p.size(), d.offset + 4);
        EXPECT_EQ(codec::GetLe32(p.data() + d.offset), d.value);
    }
}

// The five that answer normally despite a pending error, and a sample of the rest.
TEST(CommandFactory, PendingErrorHonouredByAllButFive) {
    const std::set<int> despite = {71, 168, 169, 73, 145};
    for (const Row& r : kCatalogue) {
        SCOPED_TRACE(r.name);
        CmdPtr c(CreateCommand(r.opcode));
        c->SetPendingError(135);
        ByteVec reply = PackedReply(*c);
        if (despite.count(r.opcode)) {
            EXPECT_EQ(reply.size(), r.packedReply);
            EXPECT_EQ(reply[6], r.presetStatus & 0xFF);
        } else {
            EXPECT_EQ(Hex(reply), Hex(Packet(r.opcode, 135, {})));
        }
    }
}

} // namespace
