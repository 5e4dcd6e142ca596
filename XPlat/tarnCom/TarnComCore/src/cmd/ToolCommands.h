// The commands the tools use: configuration record, restart, the file system
// of drive "A:" and the error reply. Include "cmd/Commands.h".
#pragma once

#include <cstdint>
#include <vector>

#include "api/TarnAPI.h"
#include "cmd/CmdLayout.h"
#include "cmd/ICmd.h"

// The name accessors of a command D that carries a sensor name in its
// member `name` (a tarncmd::NameField).
template <class D> class NamedCmd : public LayoutCmd<D> {
public:
    bool SetName(const void* bytes, uint32_t length) { return Name().Assign(bytes, length); }
    const char* GetName() const { return reinterpret_cast<const char*>(Name().Data()); }
    uint32_t GetNameLength() const { return Name().Length(); }

private:
    tarncmd::NameField& Name() { return static_cast<D&>(*this).name; }
    const tarncmd::NameField& Name() const { return static_cast<const D&>(*this).name; }
};

// The data accessors of a file command D: its members `data` (the file's
// bytes) and `attributes`, whose size word follows the data.
template <class D> class FileDataCmd : public NamedCmd<D> {
public:
    // Copies the data and sets attributes.size to its length.
    void SetData(const uint8_t* bytes, uint32_t length) {
        D& self = static_cast<D&>(*this);
        self.data.assign(bytes, bytes + (bytes ? length : 0));
        self.attributes.size = static_cast<uint32_t>(self.data.size());
    }
    const uint8_t* GetData() const { return static_cast<const D&>(*this).data.data(); }
    uint32_t GetDataLength() const {
        return static_cast<uint32_t>(static_cast<const D&>(*this).data.size());
    }
};

// Listing-style reply: the attributes record, u32 name length n, n name bytes
// (reply size 42 + n).
template <class D> class DirEntryCmd : public NamedCmd<D> {
public:
    TarnFileAttributes attributes{};
    tarncmd::NameField name;
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(&DirEntryCmd::attributes, &DirEntryCmd::name);
    }

    const TarnFileAttributes& GetAttributes() const { return attributes; }
};

// The configuration record query. The request asks for the record's length;
// the reply is the 128-byte record (vendor/product id, serial number,
// firmware revision, the rest carried as is). Request 18 bytes, reply 142.
class Atomic_Get_Config final : public LayoutCmd<Atomic_Get_Config> {
public:
    static constexpr tarncmd::Preset kPreset{73, 18, 142, 0, true};
    uint32_t requestedLength = TARN_CONFIG_RECORD_SIZE;
    TarnConfigRecord config{};
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_Get_Config::requestedLength);
    }
    static constexpr auto ReplyLayout() { return tarncmd::Fields(&Atomic_Get_Config::config); }

    const TarnConfigRecord& GetConfig() const { return config; }
    void SetConfig(const TarnConfigRecord& record) { config = record; }
    uint16_t GetVendorId() const { return config.vendorId; }
    uint16_t GetProductId() const { return config.productId; }
    uint16_t GetSerialNumber() const { return config.serialNumber; }
    uint16_t GetFirmwareRev() const { return config.firmwareRev; }
};

// Reads a sensor file. Request: the name. Reply: the attributes record, then
// attributes.size data bytes (owned by the object after parsing).
class Atomic_File_Read final : public FileDataCmd<Atomic_File_Read> {
public:
    static constexpr tarncmd::Preset kPreset{176};
    tarncmd::NameField name;
    TarnFileAttributes attributes{};
    tarncmd::Blob data;
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_File_Read::name); }
    static constexpr auto ReplyLayout() {
        return tarncmd::Fields(
            &Atomic_File_Read::attributes,
            tarncmd::Sized(&Atomic_File_Read::data, &Atomic_File_Read::attributes, 0));
    }
};

// Writes a sensor file. Request: attributes (size = data length), the name,
// the data. Request size 42 + name length + data length. Reply: none.
class Atomic_File_Write final : public FileDataCmd<Atomic_File_Write> {
public:
    static constexpr tarncmd::Preset kPreset{177};
    TarnFileAttributes attributes{};
    tarncmd::NameField name;
    tarncmd::Blob data;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(
            &Atomic_File_Write::attributes, &Atomic_File_Write::name,
            tarncmd::Sized(&Atomic_File_Write::data, &Atomic_File_Write::attributes, 0));
    }
};

// Changes the current directory. Request: the name (18 + n bytes). Reply: none.
class Atomic_File_CD final : public NamedCmd<Atomic_File_CD> {
public:
    static constexpr tarncmd::Preset kPreset{178};
    tarncmd::NameField name;
    static constexpr auto RequestLayout() { return tarncmd::Fields(&Atomic_File_CD::name); }
};

// The current directory, in the listing reply's form.
class Atomic_File_GetCwd final : public DirEntryCmd<Atomic_File_GetCwd> {
public:
    static constexpr tarncmd::Preset kPreset{179};
};

// Deletes a sensor file. Request: the name, then the option word (the API
// sends 1). Request size 22 + n. Reply: none.
class Atomic_File_Delete final : public NamedCmd<Atomic_File_Delete> {
public:
    static constexpr tarncmd::Preset kPreset{181};
    tarncmd::NameField name;
    uint32_t option = 0;
    static constexpr auto RequestLayout() {
        return tarncmd::Fields(&Atomic_File_Delete::name, &Atomic_File_Delete::option);
    }

    void SetOption(uint32_t value) { option = value; }
    uint32_t GetOption() const { return option; }
};

// First entry of the current directory's listing.
class Atomic_File_Dir_FindFirst final : public DirEntryCmd<Atomic_File_Dir_FindFirst> {
public:
    static constexpr tarncmd::Preset kPreset{182};
};

// Next entry of the listing.
class Atomic_File_Dir_FindNext final : public DirEntryCmd<Atomic_File_Dir_FindNext> {
public:
    static constexpr tarncmd::Preset kPreset{183};
};

// Erases drive "A:".
class Atomic_Format_Volume final : public LayoutCmd<Atomic_Format_Volume> {
public:
    static constexpr tarncmd::Preset kPreset{184};
};

// Restarts the sensor after answering.
class Atomic_Reset final : public LayoutCmd<Atomic_Reset> {
public:
    static constexpr tarncmd::Preset kPreset{194};
};

// The error reply: the header alone, its status the error. Never a request.
class Atomic_Error final : public LayoutCmd<Atomic_Error> {
public:
    static constexpr tarncmd::Preset kPreset{224, 0, 14};
    bool PackRequest(uint8_t** bytes, uint32_t* length) override;
    bool UnpackRequest(const uint8_t* bytes, uint32_t length) override;
    // Stores the error as the status; always true.
    virtual bool SetErrorCode(int16_t error);
    // The status.
    virtual int16_t GetErrorCode();
};
