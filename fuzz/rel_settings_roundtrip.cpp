// The settings document as the save rewrites it: read, regenerate, read the
// generated text again. Whatever the sensor sent, the save either refuses the
// document (Generate names a field) or the generated document, once it passes
// the upload check, reads back with every value the save read, the free texts
// byte for byte, and generates the same bytes again.
// (Corpus: version_1_0_after_mfg_state is a document that names version "1.0"
// only after its manufacturing state: kept as the case of that exception.)
#include "IniFileParser.h"
#include "SensorFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniFileParser first(reinterpret_cast<const char*>(data), static_cast<int>(size));
    first.m_Baud_Rate = 48;
    int length = 0;
    std::unique_ptr<char[]> text(first.Generate(&length));
    if (length == -1) {
        // A refusal names the field it refuses.
        if (std::strncmp(text.get(), "m_", 2) != 0 &&
            std::strstr(text.get(), "document") == nullptr) {
            Finding("a refusal that names no field");
        }
        return 0;
    }
    if (length <= 0) {
        Finding("an empty generated document");
    }
    SensorFileSystem files;
    if (!files.CheckSettingsText(text.get(), length, first.m_Device_Serial_Number)) {
        return 0;
    }
    IniFileParser second(text.get(), length);
    // A version "1.0" document has no second-generation elements to read back
    // (and one that named version "1.0" only after them had them read).
    const bool firstGeneration = std::strcmp(first.m_Version, "1.0") == 0;
    const bool same =
        second.m_Device_Serial_Number == first.m_Device_Serial_Number &&
        second.m_Hardware_Rev == first.m_Hardware_Rev &&
        second.m_Boresight_X == first.m_Boresight_X &&
        second.m_Boresight_Y == first.m_Boresight_Y &&
        second.m_Struct_Size == first.m_Struct_Size && second.m_DPI == first.m_DPI &&
        second.m_Baud_Rate == first.m_Baud_Rate && second.m_Flow_Control == first.m_Flow_Control &&
        second.m_COM2_Mode == first.m_COM2_Mode &&
        second.m_Override_Trigger == first.m_Override_Trigger &&
        second.m_Override_Heartbeat == first.m_Override_Heartbeat &&
        second.m_PD_Level == first.m_PD_Level && second.m_Policy_Key == first.m_Policy_Key &&
        std::strcmp(second.m_Version, first.m_Version) == 0 &&
        (firstGeneration || (second.m_MFG_State == first.m_MFG_State &&
                             std::strcmp(second.m_OEM_PartNumber, first.m_OEM_PartNumber) == 0 &&
                             std::strcmp(second.m_BackupFileName, first.m_BackupFileName) == 0));
    if (!same) {
        Finding("a checked settings document reads back with other values");
    }
    // Read back, a version "1.0" document has its second-generation values
    // at their defaults, so only a later one generates the same bytes again.
    int againLength = 0;
    std::unique_ptr<char[]> again(second.Generate(&againLength));
    if (!firstGeneration &&
        (againLength != length || std::memcmp(again.get(), text.get(), length) != 0)) {
        Finding("a settings document read back generates other bytes");
    }
    return 0;
}
