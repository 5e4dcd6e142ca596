// Policy documents: loaded from bytes read through the platform layer,
// printed in TinyXML's file layout into memory, checked to load again as
// they stand, written in text mode.
#include "PolicyDocument.h"

#include "StylesheetDeclaration.h"
#include "TextUtil.h"
#include "WorkFolder.h"
#include "XmlEncoding.h"
#include "platform/Files.h"
#include "platform/StdStreams.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Policy files are read whole into 512 KiB buffers on the way from the
// sensor, and their text-mode local copy can gain a CR for every byte; a
// larger local copy is not one of ours.
constexpr uint64_t kMaxPolicyBytes = 2 * 0x80000;

const char kBom[] = "\xEF\xBB\xBF";

TiXmlElement* Section(TiXmlElement* root, const char* section) {
    return root ? root->FirstChildElement(section) : nullptr;
}

// Where a document and the document its printed text loads as part: the
// node of the document, and the attribute when it is one of its attributes.
struct Difference {
    const TiXmlNode* node = nullptr;
    std::string attribute;
};

bool SameDeclaration(const TiXmlDeclaration& a, const TiXmlDeclaration& b) {
    const bool stylesheetA = dynamic_cast<const StylesheetDeclaration*>(&a) != nullptr;
    const bool stylesheetB = dynamic_cast<const StylesheetDeclaration*>(&b) != nullptr;
    return stylesheetA == stylesheetB && std::strcmp(a.Version(), b.Version()) == 0 &&
           std::strcmp(a.Encoding(), b.Encoding()) == 0 &&
           std::strcmp(a.Standalone(), b.Standalone()) == 0;
}

bool SameAttributes(const TiXmlElement& a, const TiXmlElement& b, Difference& d) {
    const TiXmlAttribute* x = a.FirstAttribute();
    const TiXmlAttribute* y = b.FirstAttribute();
    for (; x || y; x = x ? x->Next() : nullptr, y = y ? y->Next() : nullptr) {
        if (!x || !y || x->NameTStr() != y->NameTStr() || x->ValueStr() != y->ValueStr()) {
            d.node = &a;
            d.attribute = x ? x->NameTStr() : y->NameTStr();
            return false;
        }
    }
    return true;
}

// Compares a with b node for node in document order: kind, name, text,
// attributes and their order, declarations' fields.
bool SameTree(const TiXmlNode& a, const TiXmlNode& b, Difference& d) {
    bool same = a.Type() == b.Type();
    if (same && a.ToDeclaration()) {
        same = SameDeclaration(*a.ToDeclaration(), *b.ToDeclaration());
    } else if (same && a.ToText()) {
        same = a.ValueStr() == b.ValueStr() && a.ToText()->CDATA() == b.ToText()->CDATA();
    } else if (same && !a.ToDocument()) {
        same = a.ValueStr() == b.ValueStr();
    }
    if (!same) {
        d.node = &a;
        return false;
    }
    if (a.ToElement() && !SameAttributes(*a.ToElement(), *b.ToElement(), d)) {
        return false;
    }
    const TiXmlNode* x = a.FirstChild();
    const TiXmlNode* y = b.FirstChild();
    for (; x; x = x->NextSibling(), y = y->NextSibling()) {
        if (!y) {
            d.node = x;
            return false;
        }
        if (!SameTree(*x, *y, d)) {
            return false;
        }
    }
    if (y) {
        d.node = &a;
        return false;
    }
    return true;
}

// Element names from the root down to node, an element's number among its
// siblings of the same name in brackets from the second one on.
std::string ElementPath(const TiXmlNode* node) {
    std::vector<std::string> parts;
    for (const TiXmlNode* n = node; n && !n->ToDocument(); n = n->Parent()) {
        if (!n->ToElement()) {
            continue;
        }
        int number = 1;
        for (const TiXmlNode* p = n->PreviousSibling(n->Value()); p;
             p = p->PreviousSibling(n->Value())) {
            number += p->ToElement() != nullptr;
        }
        parts.push_back(number > 1 ? Format("%s[%d]", n->Value(), number) : n->ValueStr());
    }
    std::string path;
    for (auto p = parts.rbegin(); p != parts.rend(); ++p) {
        path += (path.empty() ? "" : "/") + *p;
    }
    return path;
}

std::string Describe(const Difference& d) {
    const TiXmlNode* n = d.node;
    const std::string where = ElementPath(n);
    if (n->ToDeclaration()) {
        return where.empty() ? "the XML declaration" : "an XML declaration in " + where;
    }
    if (where.empty()) {
        return n->ToComment() ? "a comment of the document" : "markup of the document";
    }
    if (!d.attribute.empty()) {
        return where + "@" + d.attribute;
    }
    if (n->ToComment()) {
        return "a comment in " + where;
    }
    if (n->ToUnknown()) {
        return "markup in " + where;
    }
    return where;
}

// Parses inner as the content of an element "e" in a document read the way
// reading says; the element, or nullptr when the probe does not parse.
const TiXmlElement* Probe(TiXmlDocument& doc, const std::string& inner, XmlReading reading) {
    const std::string probe =
        std::string(reading == XmlReading::Utf8
                        ? "<?xml version=\"1.0\" ?>"
                        : "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>") +
        "<e>" + inner + "</e>";
    return ParseBytes(doc, probe) ? doc.FirstChildElement("e") : nullptr;
}

// Whether a text, an attribute's value or a declaration, printed the way
// TinyXML prints it, reads back as itself under reading, in a document of
// its own. A value ending in a lead byte whose character is cut short, say,
// takes the markup after it along when read as UTF-8.
bool TextReadsBack(const std::string& value, XmlReading reading) {
    std::string encoded;
    TiXmlBase::EncodeString(value, &encoded);
    TiXmlDocument doc;
    const TiXmlElement* e = Probe(doc, encoded, reading);
    const TiXmlNode* first = e ? e->FirstChild() : nullptr;
    return first && first->ToText() && !first->NextSibling() && first->ValueStr() == value;
}

bool AttributeReadsBack(const std::string& value, XmlReading reading) {
    std::string encoded;
    TiXmlBase::EncodeString(value, &encoded);
    TiXmlDocument doc;
    const TiXmlElement* e = Probe(doc, "<v a=\"" + encoded + "\" />", reading);
    const TiXmlElement* v = e ? e->FirstChildElement("v") : nullptr;
    const TiXmlAttribute* a = v ? v->FirstAttribute() : nullptr;
    return a && !a->Next() && a->ValueStr() == value;
}

bool DeclarationReadsBack(const TiXmlDeclaration& declaration, XmlReading reading) {
    std::string printed;
    declaration.Print(nullptr, 0, &printed);
    TiXmlDocument doc;
    const TiXmlElement* e = Probe(doc, printed, reading);
    const TiXmlNode* first = e ? e->FirstChild() : nullptr;
    return first && first->ToDeclaration() && !first->NextSibling() &&
           SameDeclaration(declaration, *first->ToDeclaration());
}

// The first text, attribute value or declaration under node (node itself
// included), in document order, that does not read back on its own.
bool FirstUnreadable(const TiXmlNode& node, XmlReading reading, Difference& d) {
    if (const TiXmlElement* e = node.ToElement()) {
        for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            if (!AttributeReadsBack(a->ValueStr(), reading)) {
                d.node = e;
                d.attribute = a->NameTStr();
                return true;
            }
        }
    }
    const TiXmlText* t = node.ToText();
    const TiXmlDeclaration* decl = node.ToDeclaration();
    // The stylesheet line is printed as a fixed text; CDATA, comments and
    // other markup are read byte for byte up to their end marker.
    if ((t && !t->CDATA() && !TextReadsBack(t->ValueStr(), reading)) ||
        (decl && !dynamic_cast<const StylesheetDeclaration*>(decl) &&
         !DeclarationReadsBack(*decl, reading))) {
        d.node = &node;
        return true;
    }
    for (const TiXmlNode* c = node.FirstChild(); c; c = c->NextSibling()) {
        if (FirstUnreadable(*c, reading, d)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool PolicyDocument::Load(const std::string& path) {
    std::string bytes;
    if (plat::ReadFile(path, bytes, {kMaxPolicyBytes}) != plat::ReadResult::Ok) {
        m_Root = nullptr;
        return false;
    }
    // The local copy was written in text mode and is read the same way: the
    // CR that writing put before each line feed goes again. Otherwise a CR LF
    // of the sensor's file, written as CR CR LF, would load as two line
    // breaks, and a line break inside a comment, a CDATA section or an
    // attribute value would double on every save.
    return LoadText(FromTextMode(bytes));
}

bool PolicyDocument::LoadText(const std::string& bytes) {
    m_Root = nullptr;
    m_Doc.Clear();
    m_Doc.ClearError();
    m_Bom = bytes.compare(0, 3, kBom) == 0;
    const std::string text = NormaliseLineEnds(bytes);
    if (!ParseBytes(m_Doc, text)) {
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

bool PolicyDocument::ReadsBackAs(const std::string& bytes, std::string& failure) const {
    Difference d;
    PolicyDocument check;
    if (check.LoadText(bytes)) {
        if (SameTree(m_Doc, check.m_Doc, d)) {
            return true;
        }
    } else {
        // The printed text does not load at all: name the first value that
        // does not read back on its own, under the reading of its part of
        // the document.
        for (const TiXmlNode* top = m_Doc.FirstChild(); top && !d.node; top = top->NextSibling()) {
            FirstUnreadable(*top, ReadingOf(m_Doc, top, m_Bom), d);
        }
    }
    failure = d.node ? Describe(d) + " would not read back unchanged"
                     : std::string("the printed document would not load again");
    return false;
}

bool PolicyDocument::Save(const std::string& path, std::string* failure) const {
    std::string bytes;
    if (!SaveText(bytes)) {
        return false;
    }
    // Values go out byte for byte. Where a byte cannot stand as it stands (a
    // lead byte whose character is cut short takes the end tag along when
    // read as UTF-8; an unquoted attribute printed in quotes that such a
    // byte then swallows), the printed text would load as another document
    // or not at all, and the save would delete the sensor's policy and
    // upload it in its place. Such a document is refused before anything is
    // written.
    std::string why;
    if (!ReadsBackAs(bytes, why)) {
        if (failure) {
            *failure = why;
        }
        return false;
    }
    return WriteWorkFile(path, bytes.data(), bytes.size());
}
