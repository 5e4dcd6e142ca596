// The reading rules of TinyXML 2.6 (tinyxmlparser.cpp, TiXmlDocument::Parse):
// a byte-order mark makes the document UTF-8 before anything is read; else
// the first declaration met at the top level decides for everything after it.
#include "XmlEncoding.h"

#include "TextUtil.h"
#include "XmlWhiteSpace.h"

#include <cstring>
#include <strings.h>

bool IsSingleByteEncoding(const char* encoding) {
    if (!encoding || !*encoding) {
        return false;
    }
    return strncasecmp(encoding, "UTF-8", 5) != 0 && strncasecmp(encoding, "UTF8", 4) != 0;
}

bool IsEncodingName(const char* encoding) {
    const size_t n = encoding ? std::strlen(encoding) : 0;
    if (n == 0 || n > kMaxEncodingName) {
        return false;
    }
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(encoding[0])) {
        return false;
    }
    for (size_t i = 1; i < n; ++i) {
        const char c = encoding[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

const TiXmlDeclaration* DecidingDeclaration(const TiXmlDocument& doc, const TiXmlNode* top) {
    for (const TiXmlNode* n = doc.FirstChild(); n && n != top; n = n->NextSibling()) {
        if (const TiXmlDeclaration* d = n->ToDeclaration()) {
            return d;
        }
    }
    return nullptr;
}

XmlReading ReadingOf(const TiXmlDocument& doc, const TiXmlNode* top, bool bom) {
    if (bom) {
        return XmlReading::Utf8;
    }
    const TiXmlDeclaration* d = DecidingDeclaration(doc, top);
    if (!d) {
        return XmlReading::ByteForByte;
    }
    return IsSingleByteEncoding(d->Encoding()) ? XmlReading::ByteForByte : XmlReading::Utf8;
}

bool ParseBytes(TiXmlDocument& doc, const std::string& bytes) {
    std::string source = NormaliseLineEnds(bytes);
    const size_t length = source.size();
    source.append(kParserPadding, '\0');
    // A global switch of TinyXML's, the same for every document of ours.
    TiXmlBase::SetCondenseWhiteSpace(false);
    doc.Parse(source.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (doc.Error()) {
        return false;
    }
    source.resize(length);
    KeepWhiteSpace(doc, source);
    return true;
}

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

size_t SourceOffset(const std::string& s, int row, int column, bool utf8) {
    if (row < 1 || column < 1) {
        return std::string::npos;
    }
    size_t i = 0;
    for (int r = 1; r < row; ++r) {
        i = s.find('\n', i);
        if (i == std::string::npos) {
            return i;
        }
        ++i;
    }
    int col = 0;
    while (i < s.size() && s[i] != '\n') {
        if (col == column - 1) {
            return i;
        }
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
            static_cast<unsigned char>(s[i + 2]) == 0xBF) {
            i += 3;
            continue;
        }
        if (c == '\t') {
            col = (col / 4 + 1) * 4;
        } else if (!utf8 || (c & 0xC0) != 0x80) {
            ++col;
        }
        ++i;
        // Continuation bytes of the character just counted.
        while (utf8 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
            ++i;
        }
    }
    return col == column - 1 ? i : std::string::npos;
}
