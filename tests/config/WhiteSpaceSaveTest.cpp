// White space in the texts a save does not change, against the emulated
// sensor: every field of both documents reads back from the uploaded file
// character for character as an XML reader (libxml2, a reader apart from the
// one the save uses) reads it from the file as the sensor had it.
#include "ConfigContext.h"
#include "CorvTestSupport.h"
#include "TestFiles.h"
#include "TextUtil.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using corvtest::ReadAll;
using corvtest::WriteAll;

// The text content of the element at path ("Root/Child/Leaf") as libxml2
// reads the document; "<no such element>" or "<no document>" otherwise.
std::string ContentAt(const std::string& document, const std::vector<std::string>& path) {
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "doc.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    if (!doc) {
        return "<no document>";
    }
    xmlNode* node = xmlDocGetRootElement(doc.get());
    if (!node || path.empty() || path[0] != reinterpret_cast<const char*>(node->name)) {
        return "<no such element>";
    }
    for (size_t i = 1; i < path.size(); ++i) {
        xmlNode* c = node->children;
        while (c && !(c->type == XML_ELEMENT_NODE &&
                      path[i] == reinterpret_cast<const char*>(c->name))) {
            c = c->next;
        }
        if (!c) {
            return "<no such element>";
        }
        node = c;
    }
    xmlChar* content = xmlNodeGetContent(node);
    const std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

struct Field {
    const char* file; // in the image
    std::vector<std::string> path;
};

const Field kFields[] = {
    {"config/FWIni.xml", {"GeneralSettings", "OEM_PartNumber"}},
    {"config/FWIni.xml", {"GeneralSettings", "BackupFileName"}},
    {"config/policy/P5.xml", {"XMLConfigSettings", "VersionInfo", "SKU"}},
    {"config/policy/P5.xml", {"XMLConfigSettings", "FWConfig", "Banner"}},
};

struct WhiteSpaceCase {
    const char* name;
    std::string value; // every field's text, as the file holds it
    bool crLf;         // the files have CR LF line ends
};

const WhiteSpaceCase kCases[] = {
    {"runs of spaces", "RT20  1100", false},
    {"leading and trailing spaces", "  cal  set  2.bin  ", false},
    {"tabs", "a\tb\t", false},
    {"a line break inside", "line one\n    line two", false},
    {"a line break inside, CR LF file", "line one\r\n    line two", true},
    {"only spaces", "   ", false},
    {"only line breaks and a tab", "\n\t\n", false},
    {"spaces and a tab from references", "&#x20;x&#x9;&#32;", false},
};

// The element's text in text replaced by value.
std::string WithText(std::string text, const std::string& element, const std::string& value) {
    const std::string open = "<" + element + ">";
    const std::string close = "</" + element + ">";
    const size_t from = text.find(open);
    const size_t to = text.find(close);
    EXPECT_TRUE(from != std::string::npos && to != std::string::npos) << element;
    if (from == std::string::npos || to == std::string::npos) {
        return text;
    }
    return text.replace(from + open.size(), to - from - open.size(), value);
}

std::string CrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += text[i];
    }
    return out;
}

TEST(WhiteSpaceSave, UnchangedTextsReadBackAsTheyWere) {
    for (const WhiteSpaceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        corvtest::DeviceRootScope root;
        corvtest::Emulator emu;
        const std::string image = root.CopyImage("rt20");
        const std::string policyPath = image + "/config/policy/P5.xml";
        WriteAll(policyPath, corvtest::Replace(ReadAll(policyPath), "<Opt_LED>1</Opt_LED>",
                                               "<Opt_LED>1</Opt_LED><Banner>x</Banner>"));
        for (const Field& f : kFields) {
            const std::string path = image + "/" + f.file;
            std::string text = WithText(ReadAll(path), f.path.back(), c.value);
            WriteAll(path, c.crLf ? CrLf(text) : text);
        }
        std::vector<std::string> before;
        for (const Field& f : kFields) {
            before.push_back(ContentAt(ReadAll(image + "/" + f.file), f.path));
        }
        std::vector<std::string> args = corvtest::UsbSensorArgs(0);
        args.insert(args.end(), {"--image", image, "--vendor", "8110", "--product", "8292",
                                 "--serial-number", "20417"});
        ASSERT_TRUE(emu.Start(args)) << emu.Error();
        const std::string work = root.ScratchPath("work");
        ASSERT_EQ(mkdir(work.c_str(), 0700), 0);

        // Only the three values of a save change; the save's two rewrites,
        // without its restart.
        ConfigContext context;
        context.m_Work_Folder = Widen(work);
        ASSERT_EQ(context.Identify(), 0) << Narrow(context.m_Message);
        ASSERT_EQ(context.ReadSettings(), 0) << Narrow(context.m_Message);
        context.m_Config.m_Baud_Code = 48;
        context.m_Config.m_Extractor = 1;
        context.m_Config.m_Default_Timeout = 30;
        ASSERT_EQ(context.RewriteSettings(), 0) << Narrow(context.m_Message);
        ASSERT_EQ(context.RewritePolicy(), 0) << Narrow(context.m_Message);

        for (size_t i = 0; i < std::size(kFields); ++i) {
            const Field& f = kFields[i];
            const std::string written = ReadAll(image + "/" + f.file);
            EXPECT_EQ(ContentAt(written, f.path), before[i]) << f.path.back();
        }
        const std::string settings = ReadAll(image + "/config/FWIni.xml");
        EXPECT_EQ(ContentAt(settings, {"GeneralSettings", "Baud_Rate"}), "48") << "saved";
    }
}

} // namespace
