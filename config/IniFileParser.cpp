// Reading and printing of the settings document. The printed layout is
// binding: the sensor reads it back, so it is produced through TinyXML's
// printer with a four-space indent and CR LF after every line. Texts are
// carried byte for byte, and every generated text is read back before it is
// handed out.
#include "IniFileParser.h"

#include "TextUtil.h"
#include "XmlEncoding.h"

#include <cstring>
#include <new>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace {

// Elements "OEM_PartNumber", "MFG_State" and "BackupFileName" only exist from
// the second document generation on; a version "1.0" document never has them.
bool IsFirstGeneration(const char* version) {
    return std::strcmp(version, "1.0") == 0;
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
    const std::string source(text, static_cast<size_t>(length));
    TiXmlDocument doc;
    if (!ParseBytes(doc, source)) {
        return;
    }
    TiXmlElement* root = doc.FirstChildElement("GeneralSettings");
    if (!root || !root->FirstChild() || !root->FirstChild()->ToElement()) {
        return;
    }
    const bool bom = source.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (ReadingOf(doc, root, bom) == XmlReading::ByteForByte) {
        const TiXmlDeclaration* declared = DecidingDeclaration(doc, root);
        if (declared && IsEncodingName(declared->Encoding())) {
            CopyText(m_Encoding, sizeof m_Encoding, declared->Encoding());
        }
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

// One element of "GeneralSettings" as Generate writes it, with the message
// for a node that cannot be made.
struct Child {
    const char* name;
    std::string nodeFailure;
    std::string text;
};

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

// The document of children under the declaration (version "1.0", and the
// encoding when there is one), printed with a four-space indent and CR LF.
// False with the message of the first node that cannot be made.
bool PrintDocument(const char* encoding, const Child* children, size_t count, std::string& printed,
                   std::string& failure) {
    TiXmlDocument doc;
    TiXmlDeclaration* decl = new (std::nothrow) TiXmlDeclaration("1.0", encoding, "");
    if (!decl) {
        failure = "decl was NULL";
        return false;
    }
    doc.LinkEndChild(decl);
    TiXmlElement* root = new (std::nothrow) TiXmlElement("GeneralSettings");
    if (!root) {
        failure = "root was NULL";
        return false;
    }
    doc.LinkEndChild(root);
    for (size_t i = 0; i < count; ++i) {
        if (!AddTextElement(root, children[i].name, children[i].text)) {
            failure = children[i].nodeFailure;
            return false;
        }
    }
    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\r\n");
    doc.Accept(&printer);
    printed.assign(printer.CStr(), printer.Size());
    return true;
}

// True when e holds text the way it was written: one text child with exactly
// these bytes, or nothing for an empty text.
bool HoldsText(const TiXmlElement& e, const std::string& text) {
    const TiXmlNode* first = e.FirstChild();
    if (text.empty()) {
        return first == nullptr;
    }
    const TiXmlText* t = first ? first->ToText() : nullptr;
    return t && !t->CDATA() && !first->NextSibling() && t->ValueStr() == text;
}

// True when printed, read the way the sensor reads it, is the document of
// children again: the same declaration and, under "GeneralSettings", exactly
// these elements holding exactly these texts. Otherwise *first is the first
// child that reads back otherwise, or count when the document as a whole
// does not read back (it does not parse, or its frame differs).
bool ReadsBack(const std::string& printed, const char* encoding, const Child* children,
               size_t count, size_t* first) {
    *first = count;
    TiXmlDocument doc;
    if (!ParseBytes(doc, printed)) {
        return false;
    }
    const TiXmlDeclaration* decl = doc.FirstChild() ? doc.FirstChild()->ToDeclaration() : nullptr;
    const TiXmlNode* next = decl ? decl->NextSibling() : nullptr;
    const TiXmlElement* root = next ? next->ToElement() : nullptr;
    if (!decl || std::strcmp(decl->Version(), "1.0") != 0 ||
        std::strcmp(decl->Encoding(), encoding) != 0 || *decl->Standalone() != '\0' || !root ||
        root->ValueStr() != "GeneralSettings" || root->NextSibling()) {
        return false;
    }
    const TiXmlNode* node = root->FirstChild();
    for (size_t i = 0; i < count; ++i, node = node ? node->NextSibling() : nullptr) {
        const TiXmlElement* e = node ? node->ToElement() : nullptr;
        if (!e || e->ValueStr() != children[i].name || !HoldsText(*e, children[i].text)) {
            *first = i;
            return false;
        }
    }
    return node == nullptr;
}

// The field to name when printed does not read back: the first child that
// reads back otherwise, or, when the document does not parse at all (a lead
// byte at the end of a text takes the end tag along), the first child that
// does not read back in a document of its own.
size_t FieldNotReadBack(const char* encoding, const Child* children, size_t count, size_t first) {
    for (size_t i = 0; first == count && i < count; ++i) {
        std::string alone, failure;
        size_t unused = 0;
        if (!PrintDocument(encoding, &children[i], 1, alone, failure) ||
            !ReadsBack(alone, encoding, &children[i], 1, &unused)) {
            first = i;
        }
    }
    return first;
}

} // namespace

char* IniFileParser::Generate(int* length) const {
    std::string failure;
    if (RangeFailure(*this, failure)) {
        return MessageBuffer(failure.c_str(), length);
    }

    std::vector<Child> children;
    children.push_back({"Version", "pVer was NULL", m_Version});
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
        children.push_back({n.name, Format("%s was NULL", n.name), Format("%d", n.value)});
    }
    children.push_back({"OEM_PartNumber", "pOPN was NULL", m_OEM_PartNumber});
    children.push_back({"MFG_State", "MFG_State was NULL", Format("%d", m_MFG_State)});
    children.push_back({"BackupFileName", "pBFN was NULL", m_BackupFileName});

    std::string printed;
    if (!PrintDocument(m_Encoding, children.data(), children.size(), printed, failure)) {
        return MessageBuffer(failure.c_str(), length);
    }
    // Texts go out byte for byte, so the sensor reads back what was read,
    // unless a byte cannot stand where it stands (a lead byte whose
    // character is cut short takes the end tag along when read as UTF-8):
    // then nothing is generated, rather than a document that reads otherwise.
    size_t first = 0;
    if (!ReadsBack(printed, m_Encoding, children.data(), children.size(), &first)) {
        first = FieldNotReadBack(m_Encoding, children.data(), children.size(), first);
        const std::string message =
            first < children.size()
                ? Format("m_%s would not read back unchanged", children[first].name)
                : std::string("the generated document would not read back unchanged");
        return MessageBuffer(message.c_str(), length);
    }

    char* out = new char[printed.empty() ? 1 : printed.size()];
    std::memcpy(out, printed.data(), printed.size());
    *length = static_cast<int>(printed.size());
    return out;
}
