// How TinyXML reads the texts of a document, and the document's own choice
// of it: both documents are written back so that they read as they were read.
#pragma once

#include <string>
#include <tinyxml.h>

// TinyXML reads texts either as UTF-8, where a lead byte takes as many bytes
// after it as it announces, whatever they are, or byte for byte.
enum class XmlReading { ByteForByte, Utf8 };

// True for an encoding name that TinyXML reads byte for byte: any name but an
// empty one or one beginning with "UTF-8" or "UTF8" in any case.
bool IsSingleByteEncoding(const char* encoding);

// True for a well-formed encoding name ([A-Za-z][A-Za-z0-9._-]*) of at most
// kMaxEncodingName bytes: one that can be printed into a declaration as it is.
constexpr size_t kMaxEncodingName = 40;
bool IsEncodingName(const char* encoding);

// The reading TinyXML used for top, a node at the top level of doc: UTF-8
// when the parsed bytes began with a UTF-8 byte-order mark (bom); otherwise
// the first declaration at the top level ahead of top decides, and without
// one the texts were read byte for byte.
XmlReading ReadingOf(const TiXmlDocument& doc, const TiXmlNode* top, bool bom);

// The declaration ahead of top that decided its reading, or nullptr.
const TiXmlDeclaration* DecidingDeclaration(const TiXmlDocument& doc, const TiXmlNode* top);

// Parses bytes as TinyXML detects them, with the zero padding every text
// handed to its parser needs (TextUtil.h), the way an XML reader reads the
// texts: line ends first made LF (CR LF and a lone CR), then every text kept
// with its white space (XmlWhiteSpace.h). True when it parsed.
bool ParseBytes(TiXmlDocument& doc, const std::string& bytes);

// The line-end normalisation of XML (and of TinyXML loading a file): CR LF
// and a lone CR both become LF.
std::string NormaliseLineEnds(const std::string& in);

// Where in source (the text as parsed) the node that TinyXML placed at row
// and column (both from 1) begins, or npos. Counted the parser's way: rows
// split at line feeds, a tab moves to the next multiple of four, byte-order
// marks do not count, and with utf8 a UTF-8 character counts once, else
// every byte does.
size_t SourceOffset(const std::string& source, int row, int column, bool utf8);
