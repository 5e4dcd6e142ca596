#include "StylesheetDeclaration.h"

#include "XmlEncoding.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

const char* const StylesheetDeclaration::kText =
    "<?xml-stylesheet type=\"text/xsl\" href=\"TMFGTraveler.xsl\"?>";

void StylesheetDeclaration::Print(FILE* cfile, int /*depth*/, TIXML_STRING* str) const {
    if (cfile) {
        std::fputs(kText, cfile);
    }
    if (str) {
        str->append(kText);
    }
}

TiXmlNode* StylesheetDeclaration::Clone() const {
    return new (std::nothrow) StylesheetDeclaration();
}

namespace {

void Collect(TiXmlNode* node, std::vector<TiXmlDeclaration*>& out) {
    for (TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling()) {
        if (TiXmlDeclaration* d = c->ToDeclaration()) {
            out.push_back(d);
        }
        Collect(c, out);
    }
}

// When the column does not land on a declaration (a character counted
// differently than above), the declaration is taken to be the n-th "<?xml" of
// its line, n being its place among the declarations reported on that line.
size_t OffsetByOrder(const std::string& s, int row, int nth) {
    size_t i = SourceOffset(s, row, 1, true);
    if (i == std::string::npos) {
        return i;
    }
    const size_t end = std::min(s.find('\n', i), s.size());
    for (;;) {
        i = s.find("<?xml", i);
        if (i == std::string::npos || i >= end) {
            return std::string::npos;
        }
        if (nth-- == 0) {
            return i;
        }
        i += 5;
    }
}

} // namespace

void MarkStylesheetDeclarations(TiXmlDocument& doc, const std::string& source) {
    static const char kMarker[] = "<?xml-stylesheet";
    std::vector<TiXmlDeclaration*> found;
    Collect(&doc, found);
    // Rows are taken first: a replaced declaration is gone.
    std::vector<int> rows;
    for (const TiXmlDeclaration* d : found) {
        rows.push_back(d->Row());
    }
    int sameRow = 0;
    for (size_t k = 0; k < found.size(); ++k) {
        TiXmlDeclaration* d = found[k];
        sameRow = (k > 0 && rows[k - 1] == rows[k]) ? sameRow + 1 : 0;
        size_t at = SourceOffset(source, d->Row(), d->Column(), true);
        if (at == std::string::npos || source.compare(at, 5, "<?xml") != 0) {
            at = OffsetByOrder(source, d->Row(), sameRow);
        }
        if (at == std::string::npos || source.compare(at, sizeof kMarker - 1, kMarker) != 0) {
            continue;
        }
        StylesheetDeclaration replacement;
        d->Parent()->ReplaceChild(d, replacement);
    }
}
