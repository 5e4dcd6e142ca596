// White space kept in texts: the text of a white-space-only element found
// again in the source, and mixed content condensed as before.
#include "XmlWhiteSpace.h"

#include "XmlEncoding.h"

#include <cctype>
#include <new>
#include <vector>

namespace {

// TinyXML's white space: isspace, line feed and carriage return.
bool IsSpace(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 128 && std::isspace(u);
}

// The offset of the '>' that ends the start tag beginning at at, or npos;
// quoted attribute values may hold '>'.
size_t StartTagEnd(const std::string& s, size_t at) {
    char quote = 0;
    for (size_t i = at + 1; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<') {
            return std::string::npos;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// The white space between the start tag and the end tag of e, an element
// TinyXML left without children, as TinyXML reads a text (character
// references decoded); "" when it has none or it cannot be found.
std::string BlankContent(const TiXmlElement& e, const std::string& source) {
    const std::string open = "<" + e.ValueStr();
    for (const bool utf8 : {true, false}) {
        const size_t at = SourceOffset(source, e.Row(), e.Column(), utf8);
        if (at == std::string::npos || source.compare(at, open.size(), open) != 0) {
            continue;
        }
        const size_t end = StartTagEnd(source, at);
        if (end == std::string::npos || source[end - 1] == '/') {
            return "";
        }
        TiXmlText text("");
        const char* p = text.Parse(source.c_str() + end + 1, nullptr, TIXML_ENCODING_UNKNOWN);
        if (!p) {
            return "";
        }
        const size_t next = static_cast<size_t>(p - source.c_str());
        const std::string close = "</" + e.ValueStr();
        if (source.compare(next, close.size(), close) != 0) {
            return "";
        }
        for (const char c : text.ValueStr()) {
            if (!IsSpace(c)) {
                return "";
            }
        }
        return text.ValueStr();
    }
    return "";
}

// TinyXML's condensing: leading and trailing white space gone, every run
// inside one space.
std::string Condensed(const std::string& text) {
    std::string out;
    bool space = false;
    for (const char c : text) {
        if (IsSpace(c)) {
            space = !out.empty();
        } else {
            if (space) {
                out.push_back(' ');
            }
            space = false;
            out.push_back(c);
        }
    }
    return out;
}

void Walk(TiXmlNode* node, const std::string& source) {
    TiXmlElement* e = node->ToElement();
    if (e && !e->FirstChild()) {
        const std::string blank = BlankContent(*e, source);
        if (!blank.empty()) {
            if (TiXmlText* t = new (std::nothrow) TiXmlText(blank)) {
                e->LinkEndChild(t);
            }
        }
        return;
    }
    const bool mixed = node->FirstChild() != node->LastChild();
    std::vector<TiXmlNode*> emptied;
    for (TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling()) {
        TiXmlText* t = c->ToText();
        if (t && mixed && !t->CDATA()) {
            t->SetValue(Condensed(t->ValueStr()));
            if (t->ValueStr().empty()) {
                emptied.push_back(t);
            }
        } else if (!t) {
            Walk(c, source);
        }
    }
    for (TiXmlNode* t : emptied) {
        node->RemoveChild(t);
    }
}

} // namespace

void KeepWhiteSpace(TiXmlDocument& doc, const std::string& source) {
    Walk(&doc, source);
}
