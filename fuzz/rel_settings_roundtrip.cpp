// The settings document as the save rewrites it: read, regenerate, read the
// generated text again. Whatever the sensor sent, a generated document that
// passes the upload check must read back with the same values, or a save
// would upload settings other than those it checked. (Free texts are not
// compared: the XML library writes control characters as character
// references and re-escapes their ampersand on a second pass.)
#include "IniFileParser.h"
#include "SensorFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniFileParser first(reinterpret_cast<const char*>(data), static_cast<int>(size));
    first.m_Baud_Rate = 48;
    int length = 0;
    std::unique_ptr<char[]> text(first.Generate(&length));
    if (length <= 0) {
        return 0;
    }
    SensorFileSystem files;
    if (!files.CheckSettingsText(text.get(), length, first.m_Device_Serial_Number)) {
        return 0;
    }
    IniFileParser second(text.get(), length);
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
        // A version "1.0" document has no manufacturing state to read back
        // (and the reader trims a version text, so "1.0 " reads back as it).
        (std::strcmp(first.m_Version, "1.0") == 0 || std::strcmp(second.m_Version, "1.0") == 0 ||
         second.m_MFG_State == first.m_MFG_State);
    if (!same) {
        std::fprintf(stderr, "a checked settings document reads back with other values\n");
        abort();
    }
    return 0;
}
