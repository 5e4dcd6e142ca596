// The rest of the catalogue: image, template, identification, security and
// maintenance commands. Their fields are carried as opaque bytes or words.
// Include "cmd/Commands.h".
#pragma once

#include <cstdint>
#include <vector>

#include "api/TarnAPI.h"
#include "cmd/CmdLayout.h"
#include "cmd/ICmd.h"

class Macro_Match final : public LayoutCmd<Macro_Match> {
public:
    static constexpr tarncmd::Preset kPreset{4};
    tarncmd::Blob probe{};
    tarncmd::Blob reference{};
    uint32_t score = 0;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Macro_Match::probe, &Macro_Match::reference);
    }
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Macro_Match::score); }
};

// The control blob always carries 4 bytes.
class Macro_Vid_Stream final : public LayoutCmd<Macro_Vid_Stream> {
public:
    static constexpr tarncmd::Preset kPreset{6};
    tarncmd::FixedBlob<4> control{4, {}};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Macro_Vid_Stream::control); }
};

class Atomic_Get_Image final : public LayoutCmd<Atomic_Get_Image> {
public:
    static constexpr tarncmd::Preset kPreset{65, 18};
    uint32_t imageMode = 0;
    uint32_t imageInfo = 0;
    tarncmd::Blob image{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Get_Image::imageMode); }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_Image::imageInfo, &Atomic_Get_Image::image);
    }
};

class Atomic_Set_Image final : public LayoutCmd<Atomic_Set_Image> {
public:
    static constexpr tarncmd::Preset kPreset{66};
    tarncmd::Blob image{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Set_Image::image); }
};

class Atomic_Get_Composite_Image final : public LayoutCmd<Atomic_Get_Composite_Image> {
public:
    static constexpr tarncmd::Preset kPreset{67};
    uint32_t imageInfo = 0;
    tarncmd::Blob image{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_Composite_Image::imageInfo,
                               &Atomic_Get_Composite_Image::image);
    }
};

class Atomic_Set_Composite_Image final : public LayoutCmd<Atomic_Set_Composite_Image> {
public:
    static constexpr tarncmd::Preset kPreset{68};
    tarncmd::Blob image{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Set_Composite_Image::image);
    }
};

class Atomic_Get_Template final : public LayoutCmd<Atomic_Get_Template> {
public:
    static constexpr tarncmd::Preset kPreset{69};
    tarncmd::Blob templateData{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_Template::templateData);
    }
};

class Atomic_Set_Template final : public LayoutCmd<Atomic_Set_Template> {
public:
    static constexpr tarncmd::Preset kPreset{70};
    tarncmd::Blob templateData{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Set_Template::templateData);
    }
};

class Atomic_Arm_Trigger final : public LayoutCmd<Atomic_Arm_Trigger> {
public:
    static constexpr tarncmd::Preset kPreset{71, 14, 14, 1, true};
};

class Atomic_Get_Acq_Status final : public LayoutCmd<Atomic_Get_Acq_Status> {
public:
    static constexpr tarncmd::Preset kPreset{72};
    uint32_t acqStatus = 0;
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_Acq_Status::acqStatus);
    }
};

class Atomic_Get_Status final : public LayoutCmd<Atomic_Get_Status> {
public:
    static constexpr tarncmd::Preset kPreset{74};
    uint32_t statusWord = 0;
    tarncmd::Bytes<32> statusBlock{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_Status::statusWord, &Atomic_Get_Status::statusBlock);
    }
};

class Atomic_Get_Cal final : public LayoutCmd<Atomic_Get_Cal> {
public:
    static constexpr tarncmd::Preset kPreset{75};
    tarncmd::Blob calibration{};
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Atomic_Get_Cal::calibration); }
};

class Atomic_Get_Cmd final : public LayoutCmd<Atomic_Get_Cmd> {
public:
    static constexpr tarncmd::Preset kPreset{76};
    uint32_t cmdWord = 0;
    tarncmd::Bytes<64> cmdBlock{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_Cmd::cmdWord, &Atomic_Get_Cmd::cmdBlock);
    }
};

class Atomic_Set_Cmd final : public LayoutCmd<Atomic_Set_Cmd> {
public:
    static constexpr tarncmd::Preset kPreset{77, 18};
    tarncmd::FixedBlob<64> cmdBlock{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Set_Cmd::cmdBlock); }
};

class Atomic_Set_Cal final : public LayoutCmd<Atomic_Set_Cal> {
public:
    static constexpr tarncmd::Preset kPreset{78};
    tarncmd::Blob calibration{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Set_Cal::calibration); }
};

class Atomic_Set_Record final : public LayoutCmd<Atomic_Set_Record> {
public:
    static constexpr tarncmd::Preset kPreset{79};
    uint32_t recordId = 0;
    tarncmd::Blob record{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Set_Record::recordId, &Atomic_Set_Record::record);
    }
};

class Atomic_Write_Flash final : public LayoutCmd<Atomic_Write_Flash> {
public:
    static constexpr tarncmd::Preset kPreset{82};
    tarncmd::Blob data = tarncmd::Blob(4, 0);
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Write_Flash::data); }
};

class Atomic_Get_Record final : public LayoutCmd<Atomic_Get_Record> {
public:
    static constexpr tarncmd::Preset kPreset{83};
};

class Atomic_Set_LED final : public LayoutCmd<Atomic_Set_LED> {
public:
    static constexpr tarncmd::Preset kPreset{84};
    tarncmd::FixedBlob<4> led{4, {}};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Set_LED::led); }
};

class Atomic_Get_Serial final : public LayoutCmd<Atomic_Get_Serial> {
public:
    static constexpr tarncmd::Preset kPreset{85, 14, 22};
    tarncmd::FixedBlob<4> serial{4, {}};
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Atomic_Get_Serial::serial); }
};

class Atomic_Config_Comport final : public LayoutCmd<Atomic_Config_Comport> {
public:
    static constexpr tarncmd::Preset kPreset{86};
    tarncmd::FixedBlob<4> comport{4, {}};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Config_Comport::comport);
    }
};

class Atomic_Process final : public LayoutCmd<Atomic_Process> {
public:
    static constexpr tarncmd::Preset kPreset{87};
    tarncmd::Blob data{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Process::data); }
};

class Atomic_Set_Option final : public LayoutCmd<Atomic_Set_Option> {
public:
    static constexpr tarncmd::Preset kPreset{88};
    tarncmd::Blob option{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Set_Option::option); }
};

class Atomic_Truncate_378 final : public LayoutCmd<Atomic_Truncate_378> {
public:
    static constexpr tarncmd::Preset kPreset{89};
    uint32_t maxLength = 0;
    tarncmd::Blob templateIn{};
    tarncmd::Blob templateOut{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Truncate_378::maxLength, &Atomic_Truncate_378::templateIn);
    }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Truncate_378::templateOut);
    }
};

class Atomic_Match_Ex final : public LayoutCmd<Atomic_Match_Ex> {
public:
    static constexpr tarncmd::Preset kPreset{96};
    tarncmd::Blob probe{};
    tarncmd::Blob reference{};
    uint32_t score = 0;
    uint32_t result = 0;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Match_Ex::probe, &Atomic_Match_Ex::reference);
    }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Match_Ex::score, &Atomic_Match_Ex::result);
    }
};

class Atomic_Spoof_Get_Template final : public LayoutCmd<Atomic_Spoof_Get_Template> {
public:
    static constexpr tarncmd::Preset kPreset{97, 14, 14, -1};
    tarncmd::Blob imageIn{};
    tarncmd::Blob templateData{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Spoof_Get_Template::imageIn);
    }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Spoof_Get_Template::templateData);
    }
};

class Atomic_Set_GPIO final : public LayoutCmd<Atomic_Set_GPIO> {
public:
    static constexpr tarncmd::Preset kPreset{98};
    tarncmd::Bytes<1> gpio{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Set_GPIO::gpio); }
};

class Atomic_Get_GPIO final : public LayoutCmd<Atomic_Get_GPIO> {
public:
    static constexpr tarncmd::Preset kPreset{99};
    tarncmd::Bytes<1> gpio{};
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Atomic_Get_GPIO::gpio); }
};

class Atomic_Cancel_Operation final : public LayoutCmd<Atomic_Cancel_Operation> {
public:
    static constexpr tarncmd::Preset kPreset{100};
};

class Atomic_Get_FIR_Image final : public LayoutCmd<Atomic_Get_FIR_Image> {
public:
    static constexpr tarncmd::Preset kPreset{101};
    uint32_t imageFormat = 255;
    uint32_t imageOption = 0;
    tarncmd::Blob image{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Get_FIR_Image::imageFormat,
                               &Atomic_Get_FIR_Image::imageOption);
    }
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Atomic_Get_FIR_Image::image); }
};

class Macro_ID_Create_DB final : public LayoutCmd<Macro_ID_Create_DB> {
public:
    static constexpr tarncmd::Preset kPreset{112};
    tarncmd::Bytes<32> dbDescriptor{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Macro_ID_Create_DB::dbDescriptor);
    }
};

class Macro_ID_Set_Working_DB final : public LayoutCmd<Macro_ID_Set_Working_DB> {
public:
    static constexpr tarncmd::Preset kPreset{113};
    uint32_t dbId = 0;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Macro_ID_Set_Working_DB::dbId);
    }
};

class Macro_ID_Verify_User_Record final : public LayoutCmd<Macro_ID_Verify_User_Record> {
public:
    static constexpr tarncmd::Preset kPreset{115};
    tarncmd::Bytes<44> recordHeader{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Macro_ID_Verify_User_Record::recordHeader);
    }
};

// User record header (44 bytes) and 2048 bytes per template counted by the
// u32 at offset 40 of the header.
class Atomic_ID_Get_User_Record final : public LayoutCmd<Atomic_ID_Get_User_Record> {
public:
    static constexpr tarncmd::Preset kPreset{116};
    tarncmd::Bytes<44> query{};
    tarncmd::Bytes<44> recordHeader{};
    tarncmd::Blob records;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_ID_Get_User_Record::query);
    }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_ID_Get_User_Record::recordHeader,
                               tarncmd::Sized(&Atomic_ID_Get_User_Record::records,
                                              &Atomic_ID_Get_User_Record::recordHeader, 40, 2048));
    }
};

class Atomic_ID_Set_User_Record final : public LayoutCmd<Atomic_ID_Set_User_Record> {
public:
    static constexpr tarncmd::Preset kPreset{117};
    tarncmd::Bytes<44> recordHeader{};
    tarncmd::Blob records;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_ID_Set_User_Record::recordHeader,
                               tarncmd::Sized(&Atomic_ID_Set_User_Record::records,
                                              &Atomic_ID_Set_User_Record::recordHeader, 40, 2048));
    }
};

class Macro_ID_Enroll_User_Record final : public LayoutCmd<Macro_ID_Enroll_User_Record> {
public:
    static constexpr tarncmd::Preset kPreset{118};
    tarncmd::Bytes<44> recordHeader{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Macro_ID_Enroll_User_Record::recordHeader);
    }
    // Copies the 44-byte record to destination.
    virtual void CopyRecordHeader(void* destination);
    // The record itself, 44 bytes.
    virtual uint8_t* GetRecordHeader();
};

class Macro_ID_Identify_378 final : public LayoutCmd<Macro_ID_Identify_378> {
public:
    static constexpr tarncmd::Preset kPreset{119};
    tarncmd::Blob templateData{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Macro_ID_Identify_378::templateData);
    }
};

class Macro_ID_Delete_DB final : public LayoutCmd<Macro_ID_Delete_DB> {
public:
    static constexpr tarncmd::Preset kPreset{120};
    uint32_t dbId = 0;
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Macro_ID_Delete_DB::dbId); }
};

class Macro_ID_Identify final : public LayoutCmd<Macro_ID_Identify> {
public:
    static constexpr tarncmd::Preset kPreset{121};
};

class Atomic_ID_Get_DB_Metrics final : public LayoutCmd<Atomic_ID_Get_DB_Metrics> {
public:
    static constexpr tarncmd::Preset kPreset{122};
    tarncmd::Bytes<28> query{};
    tarncmd::Bytes<28> metrics{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_ID_Get_DB_Metrics::query);
    }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_ID_Get_DB_Metrics::metrics);
    }
};

class Atomic_ID_Get_Result final : public LayoutCmd<Atomic_ID_Get_Result> {
public:
    static constexpr tarncmd::Preset kPreset{123};
    tarncmd::Bytes<68> result{};
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Atomic_ID_Get_Result::result); }
};

class Atomic_ID_Delete_User_Record final : public LayoutCmd<Atomic_ID_Delete_User_Record> {
public:
    static constexpr tarncmd::Preset kPreset{124};
    tarncmd::Bytes<44> recordHeader{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_ID_Delete_User_Record::recordHeader);
    }
};

// The reply carries as many 28-byte records as the header's status says
// (a negative status counts as none).
class Atomic_ID_Get_System_Metrics final : public LayoutCmd<Atomic_ID_Get_System_Metrics> {
public:
    static constexpr tarncmd::Preset kPreset{125};
    static constexpr uint32_t kRecordBytes = 28;
    tarncmd::Blob metrics; // status * 28 bytes
    bool PackReply(uint8_t** bytes, uint32_t* length) override;
    bool UnpackReply(const uint8_t* bytes, uint32_t length) override;
};

class Atomic_ID_Get_Parameters final : public LayoutCmd<Atomic_ID_Get_Parameters> {
public:
    static constexpr tarncmd::Preset kPreset{126};
    tarncmd::Bytes<20> parameters{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_ID_Get_Parameters::parameters);
    }
};

class Atomic_ID_Set_Parameters final : public LayoutCmd<Atomic_ID_Set_Parameters> {
public:
    static constexpr tarncmd::Preset kPreset{127};
    tarncmd::Bytes<20> parameters{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_ID_Set_Parameters::parameters);
    }
};

class Atomic_Set_Verification_Rules final : public LayoutCmd<Atomic_Set_Verification_Rules> {
public:
    static constexpr tarncmd::Preset kPreset{128};
    tarncmd::Bytes<28> rules{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Set_Verification_Rules::rules);
    }
};

class Atomic_Get_Verification_Rules final : public LayoutCmd<Atomic_Get_Verification_Rules> {
public:
    static constexpr tarncmd::Preset kPreset{129};
    tarncmd::Bytes<28> rules{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_Verification_Rules::rules);
    }
};

class Macro_Enroll_User final : public LayoutCmd<Macro_Enroll_User> {
public:
    static constexpr tarncmd::Preset kPreset{130};
    tarncmd::Bytes<272> user{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Macro_Enroll_User::user); }
};

class Macro_Verify_User final : public LayoutCmd<Macro_Verify_User> {
public:
    static constexpr tarncmd::Preset kPreset{131};
    tarncmd::Bytes<272> user{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Macro_Verify_User::user); }
};

class Atomic_Delete_User final : public LayoutCmd<Atomic_Delete_User> {
public:
    static constexpr tarncmd::Preset kPreset{132};
};

class Atomic_Get_DB_Metrics final : public LayoutCmd<Atomic_Get_DB_Metrics> {
public:
    static constexpr tarncmd::Preset kPreset{133};
    tarncmd::Bytes<16> metrics{};
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Atomic_Get_DB_Metrics::metrics); }
};

class Atomic_Format_DB final : public LayoutCmd<Atomic_Format_DB> {
public:
    static constexpr tarncmd::Preset kPreset{134};
};

class Atomic_Set_Tag final : public LayoutCmd<Atomic_Set_Tag> {
public:
    static constexpr tarncmd::Preset kPreset{135};
    tarncmd::ShortBlob tag{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Set_Tag::tag); }
};

// The request depends on the header status: 0 carries the 272-byte user
// record, 1 a u32 user index, anything else nothing. The reply is the user
// record and as many bytes as its u32 at offset 8 says.
class Atomic_Get_User final : public LayoutCmd<Atomic_Get_User> {
public:
    static constexpr tarncmd::Preset kPreset{136};
    tarncmd::Bytes<272> query{};
    uint32_t userIndex = 0;
    tarncmd::Bytes<272> user{};
    tarncmd::Blob userData;
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_User::user, tarncmd::Sized(&Atomic_Get_User::userData,
                                                                      &Atomic_Get_User::user, 8));
    }
    bool PackRequest(uint8_t** bytes, uint32_t* length) override;
    bool UnpackRequest(const uint8_t* bytes, uint32_t length) override;
};

class Atomic_Add_User final : public LayoutCmd<Atomic_Add_User> {
public:
    static constexpr tarncmd::Preset kPreset{137};
    tarncmd::Bytes<272> user{};
    tarncmd::Blob userData; // as many bytes as the u32 at offset 8 of user
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Add_User::user, tarncmd::Sized(&Atomic_Add_User::userData,
                                                                      &Atomic_Add_User::user, 8));
    }
};

class Atomic_Get_OP_Status final : public LayoutCmd<Atomic_Get_OP_Status> {
public:
    static constexpr tarncmd::Preset kPreset{139};
    tarncmd::Bytes<16> opStatus{};
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Atomic_Get_OP_Status::opStatus); }
};

class Atomic_Get_Tag final : public LayoutCmd<Atomic_Get_Tag> {
public:
    static constexpr tarncmd::Preset kPreset{140};
    tarncmd::ShortBlob tag{};
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Atomic_Get_Tag::tag); }
};

class Atomic_Get_DSM_EEPROM final : public LayoutCmd<Atomic_Get_DSM_EEPROM> {
public:
    static constexpr tarncmd::Preset kPreset{141};
    uint32_t eepromWord = 0;
    tarncmd::Bytes<1812> eeprom{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_DSM_EEPROM::eepromWord, &Atomic_Get_DSM_EEPROM::eeprom);
    }
};

class Atomic_Set_DSM_EEPROM final : public LayoutCmd<Atomic_Set_DSM_EEPROM> {
public:
    static constexpr tarncmd::Preset kPreset{142, 18};
    tarncmd::FixedBlob<1812> eeprom{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Set_DSM_EEPROM::eeprom);
    }
};

// The request's header status is the system-state guard value.
class Atomic_Get_System_State final : public LayoutCmd<Atomic_Get_System_State> {
public:
    static constexpr tarncmd::Preset kPreset{145, 14, 102, tarncmd::kSystemStateGuard, true};
    tarncmd::Bytes<88> state{};
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Atomic_Get_System_State::state); }
    // Copies the 88-byte state record to destination.
    virtual void CopyState(void* destination);
    // The state record itself, 88 bytes.
    virtual uint8_t* GetState();
};

// 16-byte header (word 0 the write guard, word 2 the data length), then the data.
class Atomic_Write_File final : public LayoutCmd<Atomic_Write_File> {
public:
    static constexpr tarncmd::Preset kPreset{148};
    tarncmd::Bytes<16> header = MakeHeader();
    tarncmd::Blob data;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(
            &Atomic_Write_File::header,
            tarncmd::Sized(&Atomic_Write_File::data, &Atomic_Write_File::header, 8));
    }
    // Attaches a copy of the data and sets the header's length word.
    virtual bool SetData(const uint8_t* source, uint32_t length);
    // The data length from the header.
    virtual uint32_t GetDataLength();

private:
    static tarncmd::Bytes<16> MakeHeader();
};

// Request: a u32 file selector. Reply: 16-byte header (word 2 the data
// length), then the data.
class Atomic_Read_File final : public LayoutCmd<Atomic_Read_File> {
public:
    static constexpr tarncmd::Preset kPreset{149};
    uint32_t fileSelector = 0;
    tarncmd::Bytes<16> header{};
    tarncmd::Blob data;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Read_File::fileSelector);
    }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(
            &Atomic_Read_File::header,
            tarncmd::Sized(&Atomic_Read_File::data, &Atomic_Read_File::header, 8));
    }
    // Stores the file selector.
    virtual void SetFileSelector(uint32_t selector);
    // Copies the 16-byte header to destination.
    virtual void CopyHeader(void* destination);
    // The data length from the header.
    virtual uint32_t GetDataLength();
    // The received data (GetDataLength bytes), null when empty.
    virtual const uint8_t* GetData();
};

class Atomic_Get_Spoof_Details final : public LayoutCmd<Atomic_Get_Spoof_Details> {
public:
    static constexpr tarncmd::Preset kPreset{150};
    tarncmd::Bytes<240> details{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_Spoof_Details::details);
    }
};

class Atomic_Get_Spoof_Details_V2 final : public LayoutCmd<Atomic_Get_Spoof_Details_V2> {
public:
    static constexpr tarncmd::Preset kPreset{151};
    tarncmd::Bytes<684> details{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_Spoof_Details_V2::details);
    }
};

class Atomic_Get_EEPROM final : public LayoutCmd<Atomic_Get_EEPROM> {
public:
    static constexpr tarncmd::Preset kPreset{152};
    uint32_t eepromWord = 0;
    tarncmd::Bytes<72> eeprom{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Get_EEPROM::eepromWord, &Atomic_Get_EEPROM::eeprom);
    }
};

class Atomic_Set_EEPROM final : public LayoutCmd<Atomic_Set_EEPROM> {
public:
    static constexpr tarncmd::Preset kPreset{153, 18};
    tarncmd::FixedBlob<72> eeprom{};
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_Set_EEPROM::eeprom); }
};

class Macro_Verify_378 final : public LayoutCmd<Macro_Verify_378> {
public:
    static constexpr tarncmd::Preset kPreset{154};
    tarncmd::Blob templateData{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Macro_Verify_378::templateData);
    }
};

class Macro_ID_Verify_378 final : public LayoutCmd<Macro_ID_Verify_378> {
public:
    static constexpr tarncmd::Preset kPreset{160};
    tarncmd::Bytes<44> recordHeader{};
    tarncmd::Blob templateData{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Macro_ID_Verify_378::recordHeader,
                               &Macro_ID_Verify_378::templateData);
    }
};

class Macro_Save_Last_Capture final : public LayoutCmd<Macro_Save_Last_Capture> {
public:
    static constexpr tarncmd::Preset kPreset{161};
};

class Macro_Update_Firmware final : public LayoutCmd<Macro_Update_Firmware> {
public:
    static constexpr tarncmd::Preset kPreset{162};
    tarncmd::Blob firmware{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Macro_Update_Firmware::firmware);
    }
};

class Atomic_ID_Get_User_Record_Header final : public LayoutCmd<Atomic_ID_Get_User_Record_Header> {
public:
    static constexpr tarncmd::Preset kPreset{163};
    tarncmd::Bytes<44> recordHeader{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_ID_Get_User_Record_Header::recordHeader);
    }
};

// Request: u32 count c, c u32 item sizes, then the c items back to back.
class Macro_ID_Verify_Many final : public LayoutCmd<Macro_ID_Verify_Many> {
public:
    static constexpr tarncmd::Preset kPreset{164};
    std::vector<uint32_t> itemSizes;
    tarncmd::Blob items; // sum of itemSizes bytes
    bool PackRequest(uint8_t** bytes, uint32_t* length) override;
    bool UnpackRequest(const uint8_t* bytes, uint32_t length) override;
};

class Atomic_Barcode_Get_Data final : public LayoutCmd<Atomic_Barcode_Get_Data> {
public:
    static constexpr tarncmd::Preset kPreset{168, 14, 14, 0, true};
    tarncmd::Blob barcode{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Barcode_Get_Data::barcode);
    }
};

class Atomic_Barcode_Get_Details final : public LayoutCmd<Atomic_Barcode_Get_Details> {
public:
    static constexpr tarncmd::Preset kPreset{169, 14, 1596, 0, true};
    tarncmd::Bytes<1582> details{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Barcode_Get_Details::details);
    }
};

class Atomic_Enc_Get_Serial_Number final : public LayoutCmd<Atomic_Enc_Get_Serial_Number> {
public:
    static constexpr tarncmd::Preset kPreset{170};
    tarncmd::Bytes<8> serialNumber{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Enc_Get_Serial_Number::serialNumber);
    }
};

class Atomic_Enc_Get_Rnd_Number final : public LayoutCmd<Atomic_Enc_Get_Rnd_Number> {
public:
    static constexpr tarncmd::Preset kPreset{171};
    tarncmd::Bytes<32> random{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Enc_Get_Rnd_Number::random);
    }
};

class Atomic_Enc_Decrypt final : public LayoutCmd<Atomic_Enc_Decrypt> {
public:
    static constexpr tarncmd::Preset kPreset{172};
    tarncmd::Blob cipherIn{};
    tarncmd::Bytes<32> blockIn{};
    tarncmd::Blob plainOut{};
    tarncmd::Bytes<32> blockOut{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Enc_Decrypt::cipherIn, &Atomic_Enc_Decrypt::blockIn);
    }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Enc_Decrypt::plainOut, &Atomic_Enc_Decrypt::blockOut);
    }
};

class Atomic_Enc_Set_Parameters final : public LayoutCmd<Atomic_Enc_Set_Parameters> {
public:
    static constexpr tarncmd::Preset kPreset{173};
    tarncmd::Blob first;
    tarncmd::Blob second;
    uint32_t blockSize = 16;
    uint32_t mode = 0;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(
            &Atomic_Enc_Set_Parameters::first, &Atomic_Enc_Set_Parameters::second,
            &Atomic_Enc_Set_Parameters::blockSize, &Atomic_Enc_Set_Parameters::mode);
    }
    virtual void SetFirst(const uint8_t* source, uint32_t length);
    virtual void SetSecond(const uint8_t* source, uint32_t length);
    virtual void SetBlockSize(uint32_t value);
    virtual void SetMode(uint32_t value);
    virtual const tarncmd::Blob& GetFirst();
    virtual const tarncmd::Blob& GetSecond();
    virtual uint32_t GetBlockSize();
};

class Atomic_Enc_VerifyMatch final : public LayoutCmd<Atomic_Enc_VerifyMatch> {
public:
    static constexpr tarncmd::Preset kPreset{174};
    tarncmd::Blob probe{};
    tarncmd::Bytes<32> blockA{};
    uint32_t option = 0;
    tarncmd::Bytes<32> blockB{};
    tarncmd::Blob result{};
    uint32_t score = 0;
    uint32_t decision = 0;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Enc_VerifyMatch::probe, &Atomic_Enc_VerifyMatch::blockA,
                               &Atomic_Enc_VerifyMatch::option, &Atomic_Enc_VerifyMatch::blockB);
    }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Enc_VerifyMatch::result, &Atomic_Enc_VerifyMatch::score,
                               &Atomic_Enc_VerifyMatch::decision);
    }
};

class Atomic_Enc_Enroll final : public LayoutCmd<Atomic_Enc_Enroll> {
public:
    static constexpr tarncmd::Preset kPreset{175};
};

class Atomic_File_Get_Attributes final : public LayoutCmd<Atomic_File_Get_Attributes> {
public:
    static constexpr tarncmd::Preset kPreset{180};
    tarncmd::Bytes<16> volumeAttributes{};
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_File_Get_Attributes::volumeAttributes);
    }
};

class Atomic_Loopback final : public LayoutCmd<Atomic_Loopback> {
public:
    static constexpr tarncmd::Preset kPreset{192};
};

class Atomic_BIT final : public LayoutCmd<Atomic_BIT> {
public:
    static constexpr tarncmd::Preset kPreset{195};
};

class Atomic_Test final : public LayoutCmd<Atomic_Test> {
public:
    static constexpr tarncmd::Preset kPreset{196};
};

class Atomic_Start_Burnin final : public LayoutCmd<Atomic_Start_Burnin> {
public:
    static constexpr tarncmd::Preset kPreset{197};
};

class Atomic_Stop_Burnin final : public LayoutCmd<Atomic_Stop_Burnin> {
public:
    static constexpr tarncmd::Preset kPreset{198};
};

class Atomic_Enc_Capture final : public LayoutCmd<Atomic_Enc_Capture> {
public:
    static constexpr tarncmd::Preset kPreset{240};
    uint32_t captureOption = 0;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Enc_Capture::captureOption);
    }
};

class Atomic_Enc_ReturnCapturedBIR final : public LayoutCmd<Atomic_Enc_ReturnCapturedBIR> {
public:
    static constexpr tarncmd::Preset kPreset{241};
    tarncmd::Blob request{};
    tarncmd::Bytes<57> requestBlock{};
    tarncmd::Blob bir{};
    tarncmd::Bytes<32> birBlock{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Enc_ReturnCapturedBIR::request,
                               &Atomic_Enc_ReturnCapturedBIR::requestBlock);
    }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&Atomic_Enc_ReturnCapturedBIR::bir,
                               &Atomic_Enc_ReturnCapturedBIR::birBlock);
    }
};

class Atomic_Enc_Factory_Set_Key final : public LayoutCmd<Atomic_Enc_Factory_Set_Key> {
public:
    static constexpr tarncmd::Preset kPreset{242};
    tarncmd::Bytes<32> keyA{};
    tarncmd::Bytes<32> keyB{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Enc_Factory_Set_Key::keyA,
                               &Atomic_Enc_Factory_Set_Key::keyB);
    }
};
