// The reading rules of TinyXML 2.6 (tinyxmlparser.cpp, TiXmlDocument::Parse):
// a byte-order mark makes the document UTF-8 before anything is read; else
// the first declaration met at the top level decides for everything after it.
#include "XmlEncoding.h"

#include "TextUtil.h"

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
    std::string source = bytes;
    source.append(kParserPadding, '\0');
    doc.Parse(source.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return !doc.Error();
}
