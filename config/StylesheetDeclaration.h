// The stylesheet marker of policy files. TinyXML takes a
// "<?xml-stylesheet ...?>" line for an XML declaration with no fields and
// would write it back as "<?xml ?>"; this declaration prints the fixed
// stylesheet line the sensor's tools expect instead.
#pragma once

#include <tinyxml.h>

class StylesheetDeclaration : public TiXmlDeclaration {
public:
    static const char* const kText;

    void Print(FILE* cfile, int depth, TIXML_STRING* str) const override;
    void Print(FILE* cfile, int depth) const override { Print(cfile, depth, nullptr); }
    TiXmlNode* Clone() const override;
};

// Replaces every declaration of doc that began with "<?xml-stylesheet" in
// source (the text doc was parsed from) by a StylesheetDeclaration.
void MarkStylesheetDeclarations(TiXmlDocument& doc, const std::string& source);
