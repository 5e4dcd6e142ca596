// Policy documents: loaded from bytes read through the platform layer,
// printed in TinyXML's file layout into memory, written in text mode.
#include "PolicyDocument.h"

#include "StylesheetDeclaration.h"
#include "TextUtil.h"
#include "WorkFolder.h"
#include "platform/Files.h"
#include "platform/StdStreams.h"

#include <cstring>
#include <new>

namespace {

// Policy files are read whole into 512 KiB buffers on the way from the
// sensor, and their text-mode local copy can gain a CR for every byte; a
// larger local copy is not one of ours.
constexpr uint64_t kMaxPolicyBytes = 2 * 0x80000;

const char kBom[] = "\xEF\xBB\xBF";

// The line-end normalisation TinyXML applies when it loads a file itself:
// CR LF and a lone CR both become LF.
std::string NormaliseLineEnds(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < in.size() && in[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

TiXmlElement* Section(TiXmlElement* root, const char* section) {
    return root ? root->FirstChildElement(section) : nullptr;
}

} // namespace

bool PolicyDocument::Load(const std::string& path) {
    std::string bytes;
    if (plat::ReadFile(path, bytes, {kMaxPolicyBytes}) != plat::ReadResult::Ok) {
        m_Root = nullptr;
        return false;
    }
    return LoadText(bytes);
}

bool PolicyDocument::LoadText(const std::string& bytes) {
    m_Root = nullptr;
    m_Doc.Clear();
    m_Doc.ClearError();
    m_Bom = bytes.compare(0, 3, kBom) == 0;
    std::string text = NormaliseLineEnds(bytes);
    text.append(kParserPadding, '\0');
    m_Doc.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (m_Doc.Error()) {
        return false;
    }
    MarkStylesheetDeclarations(m_Doc, text);

    TiXmlElement* root = m_Doc.FirstChildElement("XMLConfigSettings");
    TiXmlElement* info = Section(root, "VersionInfo");
    TiXmlElement* version = info ? info->FirstChildElement("VersionNumber") : nullptr;
    if (!version || !version->FirstChild() || !version->FirstChild()->ToText()) {
        return false;
    }
    m_Root = root;
    return true;
}

int PolicyDocument::GetInt(const char* section, const char* element) const {
    TiXmlElement* s = Section(m_Root, section);
    TiXmlElement* e = s ? s->FirstChildElement(element) : nullptr;
    const char* text = e ? e->GetText() : nullptr;
    return (text && *text) ? TextToInt(text) : 0;
}

bool PolicyDocument::SetInt(const char* section, const char* element, int value) {
    TiXmlElement* s = Section(m_Root, section);
    if (!s) {
        return false;
    }
    TiXmlElement* e = s->FirstChildElement(element);
    if (e) {
        e->Clear();
    } else {
        e = new (std::nothrow) TiXmlElement(element);
        if (!e) {
            return false;
        }
        s->LinkEndChild(e);
    }
    TiXmlText* text = new (std::nothrow) TiXmlText(Format("%d", value));
    if (!text) {
        return false;
    }
    e->LinkEndChild(text);
    return true;
}

bool PolicyDocument::GetSKU(char* buffer, size_t capacity) const {
    if (capacity > 0) {
        buffer[0] = '\0';
    }
    TiXmlElement* info = Section(m_Root, "VersionInfo");
    TiXmlElement* sku = info ? info->FirstChildElement("SKU") : nullptr;
    TiXmlNode* first = sku ? sku->FirstChild() : nullptr;
    if (!first || !first->ToText()) {
        return false;
    }
    CopyText(buffer, capacity, first->Value());
    return true;
}

bool PolicyDocument::SaveText(std::string& bytes) const {
    // The file layout of TinyXML (what SaveFile writes), collected in memory so
    // the line ends can be written the text-mode way.
    std::string printed;
    if (!plat::PrintToText([this](std::FILE* f) { m_Doc.Print(f, 0); }, printed)) {
        return false;
    }
    bytes.clear();
    if (m_Bom) {
        bytes.append(kBom);
    }
    bytes.append(ToTextMode(printed));
    return true;
}

bool PolicyDocument::Save(const std::string& path) const {
    std::string bytes;
    if (!SaveText(bytes)) {
        return false;
    }
    // A damaged document can print as text that no longer parses (an
    // unquoted attribute printed in quotes that a multibyte lead byte then
    // swallows). The save would delete the sensor's policy and upload that
    // text in its place, so such a document is refused before anything is
    // written.
    PolicyDocument check;
    if (!check.LoadText(bytes)) {
        return false;
    }
    return WriteWorkFile(path, bytes.data(), bytes.size());
}
