// Real packets of every command, packed by the command classes: the default
// request and reply of each opcode, and filled ones for every layout with a
// length inside it. Used by the bounds tests and to seed the fuzzers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CmdTestUtil.h"

struct SamplePacket {
    std::string name;
    ByteVec bytes;
};

inline void AddSample(std::vector<SamplePacket>& out, std::string name, ByteVec bytes) {
    if (!bytes.empty())
        out.push_back({std::move(name), std::move(bytes)});
}

inline ByteVec Pattern(size_t n) {
    ByteVec v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 13 + 1);
    return v;
}

// side: true = requests, false = replies.
inline std::vector<SamplePacket> SamplePackets(bool requests) {
    std::vector<SamplePacket> out;
    auto pack = [requests](ICmd& c) { return requests ? PackedRequest(c) : PackedReply(c); };
    for (int op = 0; op < 256; ++op) {
        CmdPtr c(CreateCommand(op));
        if (c)
            AddSample(out, std::string(CommandClassName(op)) + "_default", pack(*c));
    }
    auto add = [&](const char* name, ICmd& c) { AddSample(out, name, pack(c)); };

    Atomic_File_Read fileRead;
    fileRead.SetName("A:/config/FWIni.xml", 20);
    fileRead.SetData(Pattern(300).data(), 300);
    fileRead.attributes.kind = 1;
    add("Atomic_File_Read_filled", fileRead);

    Atomic_File_Write fileWrite;
    fileWrite.SetName("A:/config/policy/p.xml", 23);
    fileWrite.SetData(Pattern(200).data(), 200);
    add("Atomic_File_Write_filled", fileWrite);

    Atomic_File_CD cd;
    cd.SetName("A:/config/policy", 17);
    add("Atomic_File_CD_filled", cd);

    Atomic_File_Delete del;
    del.SetName(std::string(64, 'd').c_str(), 64);
    del.SetOption(1);
    add("Atomic_File_Delete_longest", del);

    Atomic_File_Dir_FindFirst first;
    first.attributes.kind = 2;
    first.SetName("config", 6);
    add("Atomic_File_Dir_FindFirst_filled", first);

    Atomic_File_Dir_FindNext next;
    next.SetName(std::string(64, 'x').c_str(), 64);
    add("Atomic_File_Dir_FindNext_longest", next);

    Atomic_Error error;
    error.SetErrorCode(142);
    add("Atomic_Error_142", error);

    Atomic_Get_User getUser;
    codec::PutLe32(getUser.user.data() + 8, 40);
    getUser.userData = Pattern(40);
    add("Atomic_Get_User_filled", getUser);
    getUser.SetStatus(1);
    add("Atomic_Get_User_status1", getUser);

    Atomic_Add_User addUser;
    codec::PutLe32(addUser.user.data() + 8, 33);
    addUser.userData = Pattern(33);
    add("Atomic_Add_User_filled", addUser);

    Atomic_ID_Get_User_Record getRecord;
    codec::PutLe32(getRecord.recordHeader.data() + 40, 1);
    getRecord.records = Pattern(2048);
    add("Atomic_ID_Get_User_Record_filled", getRecord);

    Atomic_ID_Set_User_Record setRecord;
    codec::PutLe32(setRecord.recordHeader.data() + 40, 1);
    setRecord.records = Pattern(2048);
    add("Atomic_ID_Set_User_Record_filled", setRecord);

    Atomic_ID_Get_System_Metrics metrics;
    metrics.SetStatus(2);
    metrics.metrics = Pattern(56);
    add("Atomic_ID_Get_System_Metrics_filled", metrics);

    Macro_ID_Verify_Many many;
    many.itemSizes = {4, 0, 9};
    many.items = Pattern(13);
    add("Macro_ID_Verify_Many_filled", many);

    Atomic_Write_File writeFile;
    writeFile.SetData(Pattern(25).data(), 25);
    add("Atomic_Write_File_filled", writeFile);

    Atomic_Read_File readFile;
    codec::PutLe32(readFile.header.data() + 8, 19);
    readFile.data = Pattern(19);
    add("Atomic_Read_File_filled", readFile);

    Atomic_Get_Tag getTag;
    getTag.tag.bytes = Pattern(21);
    add("Atomic_Get_Tag_filled", getTag);
    Atomic_Set_Tag setTag;
    setTag.tag.bytes = Pattern(21);
    add("Atomic_Set_Tag_filled", setTag);

    Atomic_Set_Cmd setCmd;
    setCmd.cmdBlock.Assign(Pattern(64).data(), 64);
    add("Atomic_Set_Cmd_full", setCmd);

    Atomic_Enc_VerifyMatch verify;
    verify.probe = Pattern(10);
    verify.result = Pattern(6);
    add("Atomic_Enc_VerifyMatch_filled", verify);

    Atomic_Get_Image image;
    image.image = Pattern(500);
    add("Atomic_Get_Image_filled", image);

    Macro_Match match;
    match.probe = Pattern(7);
    match.reference = Pattern(9);
    add("Macro_Match_filled", match);
    return out;
}
