// White space in the texts of a parsed document, kept the way an XML reader
// reads it, where TinyXML (even with condensing off) reads it otherwise.
#pragma once

#include <string>
#include <tinyxml.h>

// After a parse without condensing, of source (the text as parsed, line ends
// LF), so that a rewritten document carries every text the user did not
// change as it was read:
// - an element whose content is only white space ("<Banner>  </Banner>")
//   gets that text back (TinyXML drops a text that is only white space);
// - texts that share their element with other nodes (mixed content) are
//   condensed as TinyXML condenses them, because the file layout puts a
//   line break and an indent beside each of their neighbours: they read
//   back the same on every save rather than growing by a line each time.
void KeepWhiteSpace(TiXmlDocument& doc, const std::string& source);
