// A sensor policy file loaded from a local copy: the few values the tools
// read and change, everything else carried through a rewrite unchanged.
#pragma once

#include <string>
#include <tinyxml.h>

class PolicyDocument {
public:
    // True when the file parses and holds "XMLConfigSettings" with a
    // "VersionInfo" that has a "VersionNumber" with text. The file is a local
    // copy written in text mode and is read in text mode (CR LF as LF).
    bool Load(const std::string& path);
    // Same, from the bytes of a document as the sensor holds it.
    bool LoadText(const std::string& bytes);

    // The value of element in the first section of that name under the root;
    // 0 when either is missing or the text is empty.
    int GetInt(const char* section, const char* element) const;

    // Replaces the content of the first element of that name in the section
    // (made at the end of the section when missing) with the decimal value.
    // False when the section is missing.
    bool SetInt(const char* section, const char* element, int value);

    // The text of the first "SKU" under "VersionInfo" into buffer (capacity
    // bytes, cut to fit); false and an empty buffer when there is none.
    bool GetSKU(char* buffer, size_t capacity) const;

    // Writes the document to path in text mode (CR LF line ends), with the
    // byte-order mark when the loaded file had one. True on success. A
    // document whose printed text would not load again to the same content,
    // node for node and byte for byte, is not written: false, with *failure
    // (when given) naming the first place that would read back otherwise.
    bool Save(const std::string& path, std::string* failure = nullptr) const;
    // The bytes Save writes.
    bool SaveText(std::string& bytes) const;
    // True when bytes, printed from this document, load again as this
    // document; otherwise false with failure naming the first place that
    // would read back otherwise.
    bool ReadsBackAs(const std::string& bytes, std::string& failure) const;

private:
    TiXmlDocument m_Doc;
    TiXmlElement* m_Root = nullptr;
    bool m_Bom = false;
};
