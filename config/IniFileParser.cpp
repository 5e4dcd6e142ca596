// Reading and printing of the settings document. The printed layout is
// binding: the sensor reads it back, so it is produced through TinyXML's
// printer with a four-space indent and CR LF after every line.
#include "IniFileParser.h"

#include "TextUtil.h"

#include <cstring>
#include <new>
#include <string>
#include <tinyxml.h>

namespace {

// Elements "OEM_PartNumber", "MFG_State" and "BackupFileName" only exist from
// the second document generation on; a version "1.0" document never has them.
bool IsFirstGeneration(const char* version) {
    return std::strcmp(version, "1.0") == 0;
}

// The XML reader takes a lead byte and as many bytes after it as the lead
// byte announces, whatever they are. A lead byte whose sequence is cut short
// (at the field's capacity, at a zero byte in the sensor's document, or by a
// byte that is not a continuation byte) would take the bytes after it along
// when the sensor reads the printed document back: at the end of a text the
// closing tag, and with it every later value. Such lead bytes are left out;
// whole characters and every other byte stay as they are.
std::string WholeCharacters(const char* text) {
    const std::string s(text);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        size_t step = 1;
        if (lead >= 0xF0 && lead <= 0xF4) {
            step = 4;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            step = 3;
        } else if (lead >= 0xC0 && lead < 0xE0) {
            step = 2;
        }
        bool whole = i + step <= s.size();
        for (size_t k = 1; whole && k < step; ++k) {
            const unsigned char next = static_cast<unsigned char>(s[i + k]);
            whole = next >= 0x80 && next <= 0xBF;
        }
        if (whole) {
            out.append(s, i, step);
            i += step;
        } else {
            ++i;
        }
    }
    return out;
}

char* MessageBuffer(const char* message, int* length) {
    size_t n = std::strlen(message);
    char* out = new char[n + 1];
    std::memcpy(out, message, n + 1);
    *length = -1;
    return out;
}

} // namespace

IniFileParser::IniFileParser(const char* text, int length) {
    CopyText(m_Version, sizeof m_Version, "1.0");
    CopyText(m_OEM_PartNumber, sizeof m_OEM_PartNumber, "000000");
    CopyText(m_BackupFileName, sizeof m_BackupFileName, "none");
    m_MFG_State = 0;
    Read(text, length);
}

void IniFileParser::Read(const char* text, int length) {
    if (!text || length <= 0) {
        return;
    }
    std::string source(text, static_cast<size_t>(length));
    source.append(kParserPadding, '\0');
    TiXmlDocument doc;
    doc.Parse(source.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (doc.Error()) {
        return;
    }
    TiXmlElement* root = doc.FirstChildElement("GeneralSettings");
    if (!root || !root->FirstChild() || !root->FirstChild()->ToElement()) {
        return;
    }
    for (TiXmlElement* e = root->FirstChild()->ToElement(); e; e = e->NextSiblingElement()) {
        const char* name = e->Value();
        TiXmlNode* first = e->FirstChild();
        if (!name || !*name || !first || !first->ToText()) {
            continue;
        }
        const char* value = first->Value();
        const int number = TextToInt(value);
        const bool laterGeneration = !IsFirstGeneration(m_Version);
        const std::string n(name);
        if (n == "Version") {
            CopyText(m_Version, sizeof m_Version, value);
        } else if (n == "Device_Serial_Number") {
            m_Device_Serial_Number = number;
        } else if (n == "Hardware_Rev") {
            m_Hardware_Rev = number;
        } else if (n == "Boresight_X") {
            m_Boresight_X = static_cast<int16_t>(number);
        } else if (n == "Boresight_Y") {
            m_Boresight_Y = static_cast<int16_t>(number);
        } else if (n == "Struct_Size") {
            m_Struct_Size = static_cast<int16_t>(number);
        } else if (n == "DPI") {
            m_DPI = static_cast<int16_t>(number);
        } else if (n == "Baud_Rate") {
            m_Baud_Rate = static_cast<int16_t>(number);
        } else if (n == "Flow_Control") {
            m_Flow_Control = static_cast<int16_t>(number);
        } else if (n == "COM2_Mode") {
            m_COM2_Mode = static_cast<int16_t>(number);
        } else if (n == "Override_Trigger") {
            m_Override_Trigger = static_cast<int16_t>(number);
        } else if (n == "Override_Heartbeat") {
            m_Override_Heartbeat = static_cast<int16_t>(number);
        } else if (n == "PD_Level") {
            m_PD_Level = static_cast<int16_t>(number);
        } else if (n == "Policy_Key") {
            m_Policy_Key = static_cast<int16_t>(number);
        } else if (n == "OEM_PartNumber" && laterGeneration) {
            CopyText(m_OEM_PartNumber, sizeof m_OEM_PartNumber, value);
        } else if (n == "MFG_State" && laterGeneration) {
            m_MFG_State = static_cast<int16_t>(number);
        } else if (n == "BackupFileName" && laterGeneration) {
            CopyText(m_BackupFileName, sizeof m_BackupFileName, value);
        }
    }
}

namespace {

// Appends <name>text</name>; an empty text still gets its text node so the
// printer writes a start and an end tag rather than an empty-element tag.
// Nodes are made without exceptions: a node that cannot be made is a
// message of Generate, as the rest of the core reports failures.
bool AddTextElement(TiXmlElement* parent, const char* name, const std::string& text) {
    TiXmlElement* e = new (std::nothrow) TiXmlElement(name);
    TiXmlText* t = e ? new (std::nothrow) TiXmlText(text) : nullptr;
    if (!t) {
        delete e;
        return false;
    }
    e->LinkEndChild(t);
    parent->LinkEndChild(e);
    return true;
}

const char* RangeFailure(const IniFileParser& p, std::string& message) {
    struct Check {
        const char* field;
        int value, low, high;
    };
    const Check checks[] = {
        {"m_Hardware_Rev", p.m_Hardware_Rev, 0, 65535},
        {"m_Boresight_X", p.m_Boresight_X, 200, 500},
        {"m_Boresight_Y", p.m_Boresight_Y, 200, 500},
        {"m_DPI", p.m_DPI, 200, 700},
        {"m_Override_Trigger", p.m_Override_Trigger, 0, 5},
        {"m_Override_Heartbeat", p.m_Override_Heartbeat, 0, 5},
        {"m_PD_Level", p.m_PD_Level, 0, 5},
        {"m_Policy_Key", p.m_Policy_Key, 0, 5},
    };
    for (const Check& c : checks) {
        if (c.value < c.low || c.value > c.high) {
            message = Format("%s is invalid: %d", c.field, c.value);
            return message.c_str();
        }
    }
    return nullptr;
}

} // namespace

char* IniFileParser::Generate(int* length) const {
    std::string failure;
    if (RangeFailure(*this, failure)) {
        return MessageBuffer(failure.c_str(), length);
    }

    TiXmlDocument doc;
    TiXmlDeclaration* decl = new (std::nothrow) TiXmlDeclaration("1.0", "", "");
    if (!decl) {
        return MessageBuffer("decl was NULL", length);
    }
    doc.LinkEndChild(decl);
    TiXmlElement* root = new (std::nothrow) TiXmlElement("GeneralSettings");
    if (!root) {
        return MessageBuffer("root was NULL", length);
    }
    doc.LinkEndChild(root);
    if (!AddTextElement(root, "Version", WholeCharacters(m_Version))) {
        return MessageBuffer("pVer was NULL", length);
    }

    const struct {
        const char* name;
        int value;
    } numbers[] = {
        {"Device_Serial_Number", m_Device_Serial_Number},
        {"Hardware_Rev", m_Hardware_Rev},
        {"Boresight_X", m_Boresight_X},
        {"Boresight_Y", m_Boresight_Y},
        {"Struct_Size", m_Struct_Size},
        {"DPI", m_DPI},
        {"Baud_Rate", m_Baud_Rate},
        {"Flow_Control", m_Flow_Control},
        {"COM2_Mode", m_COM2_Mode},
        {"Override_Trigger", m_Override_Trigger},
        {"Override_Heartbeat", m_Override_Heartbeat},
        {"PD_Level", m_PD_Level},
        {"Policy_Key", m_Policy_Key},
    };
    for (const auto& n : numbers) {
        if (!AddTextElement(root, n.name, Format("%d", n.value))) {
            return MessageBuffer(Format("%s was NULL", n.name).c_str(), length);
        }
    }
    if (!AddTextElement(root, "OEM_PartNumber", WholeCharacters(m_OEM_PartNumber))) {
        return MessageBuffer("pOPN was NULL", length);
    }
    if (!AddTextElement(root, "MFG_State", Format("%d", m_MFG_State))) {
        return MessageBuffer("MFG_State was NULL", length);
    }
    if (!AddTextElement(root, "BackupFileName", WholeCharacters(m_BackupFileName))) {
        return MessageBuffer("pBFN was NULL", length);
    }

    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\r\n");
    doc.Accept(&printer);

    const size_t n = printer.Size();
    char* out = new char[n > 0 ? n : 1];
    std::memcpy(out, printer.CStr(), n);
    *length = static_cast<int>(n);
    return out;
}
