// The sensor's settings document "A:/config/FWIni.xml": read into fields,
// and written back as the complete document text the sensor expects.
#pragma once

#include "XmlEncoding.h"

#include <cstdint>

class IniFileParser {
public:
    // Sets the defaults, then reads what it can from the document bytes.
    // A text that does not parse leaves the fields as they are.
    IniFileParser(const char* text, int length);

    // The document text for the current fields. On success *length is the
    // byte count (the text is not terminated); on failure *length is -1 and the
    // buffer holds a terminated message. The caller deletes[] it in both cases.
    // Texts are written byte for byte; a text that would not read back from
    // the printed document as it is fails the generation, naming its field.
    char* Generate(int* length) const;

    char m_Version[256];
    int32_t m_Device_Serial_Number = 0;
    int32_t m_Hardware_Rev = 0;
    int16_t m_Boresight_X = 0;
    int16_t m_Boresight_Y = 0;
    int16_t m_Struct_Size = 0;
    int16_t m_DPI = 0;
    int16_t m_Baud_Rate = 0;
    int16_t m_Flow_Control = 0;
    int16_t m_COM2_Mode = 0;
    int16_t m_Override_Trigger = 0;
    int16_t m_Override_Heartbeat = 0;
    int16_t m_PD_Level = 0;
    int16_t m_Policy_Key = 0;
    char m_OEM_PartNumber[1024];
    int16_t m_MFG_State = 0;
    char m_BackupFileName[1024];

private:
    void Read(const char* text, int length);

    // The encoding the read document declared when TinyXML read its texts
    // byte for byte under it (ISO-8859-1, say); empty otherwise. Generate
    // declares it again, so that those bytes read back as they were read.
    char m_Encoding[kMaxEncodingName + 1] = {};
};
