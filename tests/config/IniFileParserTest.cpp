// The settings document: what the reader takes, and the exact text the
// writer prints for the sensor.
#include "IniFileParser.h"
#include "TestFiles.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// A complete second-generation document as the sensor carries it.
const char kDocument[] = "<?xml version=\"1.0\" ?>\n"
                         "<GeneralSettings>\n"
                         "  <Version>2.0</Version>\n"
                         "  <Device_Serial_Number>4711</Device_Serial_Number>\n"
                         "  <Hardware_Rev>3</Hardware_Rev>\n"
                         "  <Boresight_X>320</Boresight_X>\n"
                         "  <Boresight_Y>240</Boresight_Y>\n"
                         "  <Struct_Size>64</Struct_Size>\n"
                         "  <DPI>500</DPI>\n"
                         "  <Baud_Rate>4</Baud_Rate>\n"
                         "  <Flow_Control>0</Flow_Control>\n"
                         "  <COM2_Mode>1</COM2_Mode>\n"
                         "  <Override_Trigger>2</Override_Trigger>\n"
                         "  <Override_Heartbeat>3</Override_Heartbeat>\n"
                         "  <PD_Level>4</PD_Level>\n"
                         "  <Policy_Key>5</Policy_Key>\n"
                         "  <OEM_PartNumber>PN-77&amp;1</OEM_PartNumber>\n"
                         "  <MFG_State>9</MFG_State>\n"
                         "  <BackupFileName>bk.bin</BackupFileName>\n"
                         "</GeneralSettings>\n";

// The text Generate prints for kDocument, line for line.
const char kPrinted[] = "<?xml version=\"1.0\" ?>\r\n"
                        "<GeneralSettings>\r\n"
                        "    <Version>2.0</Version>\r\n"
                        "    <Device_Serial_Number>4711</Device_Serial_Number>\r\n"
                        "    <Hardware_Rev>3</Hardware_Rev>\r\n"
                        "    <Boresight_X>320</Boresight_X>\r\n"
                        "    <Boresight_Y>240</Boresight_Y>\r\n"
                        "    <Struct_Size>64</Struct_Size>\r\n"
                        "    <DPI>500</DPI>\r\n"
                        "    <Baud_Rate>4</Baud_Rate>\r\n"
                        "    <Flow_Control>0</Flow_Control>\r\n"
                        "    <COM2_Mode>1</COM2_Mode>\r\n"
                        "    <Override_Trigger>2</Override_Trigger>\r\n"
                        "    <Override_Heartbeat>3</Override_Heartbeat>\r\n"
                        "    <PD_Level>4</PD_Level>\r\n"
                        "    <Policy_Key>5</Policy_Key>\r\n"
                        "    <OEM_PartNumber>PN-77&amp;1</OEM_PartNumber>\r\n"
                        "    <MFG_State>9</MFG_State>\r\n"
                        "    <BackupFileName>bk.bin</BackupFileName>\r\n"
                        "</GeneralSettings>\r\n";

IniFileParser Parse(const std::string& text) {
    return IniFileParser(text.data(), static_cast<int>(text.size()));
}

// Generate's outcome as text; failures come back prefixed with "FAIL:".
std::string Generated(const IniFileParser& p) {
    int length = 0;
    std::unique_ptr<char[]> buffer(p.Generate(&length));
    if (length == -1) {
        return std::string("FAIL:") + buffer.get();
    }
    return std::string(buffer.get(), static_cast<size_t>(length));
}

using corvtest::Replace;

TEST(IniFileParser, ReadsEveryField) {
    const IniFileParser p = Parse(kDocument);
    EXPECT_STREQ(p.m_Version, "2.0");
    EXPECT_EQ(p.m_Device_Serial_Number, 4711);
    EXPECT_EQ(p.m_Hardware_Rev, 3);
    EXPECT_EQ(p.m_Boresight_X, 320);
    EXPECT_EQ(p.m_Boresight_Y, 240);
    EXPECT_EQ(p.m_Struct_Size, 64);
    EXPECT_EQ(p.m_DPI, 500);
    EXPECT_EQ(p.m_Baud_Rate, 4);
    EXPECT_EQ(p.m_Flow_Control, 0);
    EXPECT_EQ(p.m_COM2_Mode, 1);
    EXPECT_EQ(p.m_Override_Trigger, 2);
    EXPECT_EQ(p.m_Override_Heartbeat, 3);
    EXPECT_EQ(p.m_PD_Level, 4);
    EXPECT_EQ(p.m_Policy_Key, 5);
    EXPECT_STREQ(p.m_OEM_PartNumber, "PN-77&1");
    EXPECT_EQ(p.m_MFG_State, 9);
    EXPECT_STREQ(p.m_BackupFileName, "bk.bin");
}

TEST(IniFileParser, PrintsTheExactLayout) {
    const std::string printed = Generated(Parse(kDocument));
    EXPECT_EQ(printed, kPrinted);
    EXPECT_EQ(Generated(Parse(kDocument)), printed) << "generating twice differs";
    // Re-reading the printed text gives the same text again.
    EXPECT_EQ(Generated(Parse(printed)), printed);
}

struct ReadCase {
    const char* name;
    std::string document;
    // What the fields that matter read as.
    int serial, baud, dpi;
    const char* partNumber;
    const char* backup;
};

TEST(IniFileParser, ReaderRules) {
    const std::string doc = kDocument;
    const ReadCase cases[] = {
        {"baud 48 is 115200", Replace(doc, "<Baud_Rate>4<", "<Baud_Rate>48<"), 4711, 48, 500,
         "PN-77&1", "bk.bin"},
        {"version 1.0 ignores second-generation elements",
         Replace(doc, "<Version>2.0<", "<Version>1.0<"), 4711, 4, 500, "000000", "none"},
        {"Version 2.0 after the part number comes too late for it",
         Replace(Replace(doc, "<Version>2.0</Version>", ""), "<MFG_State>",
                 "<Version>2.0</Version><MFG_State>"),
         4711, 4, 500, "000000", "bk.bin"},
        {"lower-case name is another element", Replace(doc, "<DPI>500</DPI>", "<dpi>300</dpi>"),
         4711, 4, 0, "PN-77&1", "bk.bin"},
        {"empty text keeps the default",
         Replace(doc, "<BackupFileName>bk.bin</BackupFileName>",
                 "<BackupFileName></BackupFileName>"),
         4711, 4, 500, "PN-77&1", "none"},
        {"numbers as atoi reads them", Replace(doc, "<DPI>500<", "<DPI>  +350dpi<"), 4711, 4, 350,
         "PN-77&1", "bk.bin"},
        {"16-bit fields keep the low bits", Replace(doc, "<DPI>500<", "<DPI>65836<"), 4711, 4, 300,
         "PN-77&1", "bk.bin"},
        {"comment first: nothing read",
         Replace(doc, "<GeneralSettings>\n", "<GeneralSettings><!-- c -->"), 0, 0, 0, "000000",
         "none"},
        {"comment between elements skipped", Replace(doc, "<DPI>", "<!-- note --><DPI>"), 4711, 4,
         500, "PN-77&1", "bk.bin"},
        {"no GeneralSettings", "<?xml version=\"1.0\"?><Other><DPI>5</DPI></Other>", 0, 0, 0,
         "000000", "none"},
        {"not XML", "<GeneralSettings><DPI>300</DPI>", 0, 0, 0, "000000", "none"},
        {"empty", "", 0, 0, 0, "000000", "none"},
    };
    for (const ReadCase& c : cases) {
        const IniFileParser p = Parse(c.document);
        EXPECT_EQ(p.m_Device_Serial_Number, c.serial) << c.name;
        EXPECT_EQ(p.m_Baud_Rate, c.baud) << c.name;
        EXPECT_EQ(p.m_DPI, c.dpi) << c.name;
        EXPECT_STREQ(p.m_OEM_PartNumber, c.partNumber) << c.name;
        EXPECT_STREQ(p.m_BackupFileName, c.backup) << c.name;
    }
}

TEST(IniFileParser, LongTextsAreCutToTheirField) {
    const std::string longText(3000, 'x');
    const IniFileParser p = Parse(Replace(kDocument, "PN-77&amp;1", longText));
    EXPECT_EQ(std::string(p.m_OEM_PartNumber), longText.substr(0, 1023));
}

TEST(IniFileParser, VersionOneDocumentIsWrittenWithAllElements) {
    const std::string printed =
        Generated(Parse(Replace(kDocument, "<Version>2.0<", "<Version>1.0<")));
    const std::string expected =
        Replace(Replace(Replace(Replace(kPrinted, "<Version>2.0<", "<Version>1.0<"), "PN-77&amp;1",
                                "000000"),
                        "<MFG_State>9<", "<MFG_State>0<"),
                "bk.bin", "none");
    EXPECT_EQ(printed, expected);
}

TEST(IniFileParser, EmptyTextIsWrittenAsStartAndEndTag) {
    IniFileParser p = Parse(kDocument);
    p.m_BackupFileName[0] = '\0';
    EXPECT_EQ(Generated(p), Replace(kPrinted, "<BackupFileName>bk.bin</BackupFileName>",
                                    "<BackupFileName></BackupFileName>"));
}

TEST(IniFileParser, RangeChecksInOrder) {
    struct Case {
        void (*change)(IniFileParser&);
        const char* message;
    };
    const Case cases[] = {
        {[](IniFileParser& p) { p.m_Hardware_Rev = 65536; }, "m_Hardware_Rev is invalid: 65536"},
        {[](IniFileParser& p) { p.m_Hardware_Rev = -1; }, "m_Hardware_Rev is invalid: -1"},
        {[](IniFileParser& p) { p.m_Boresight_X = 150; }, "m_Boresight_X is invalid: 150"},
        {[](IniFileParser& p) { p.m_Boresight_Y = 501; }, "m_Boresight_Y is invalid: 501"},
        {[](IniFileParser& p) { p.m_DPI = 800; }, "m_DPI is invalid: 800"},
        {[](IniFileParser& p) { p.m_Override_Trigger = 6; }, "m_Override_Trigger is invalid: 6"},
        {[](IniFileParser& p) { p.m_Override_Heartbeat = -1; },
         "m_Override_Heartbeat is invalid: -1"},
        {[](IniFileParser& p) { p.m_PD_Level = 9; }, "m_PD_Level is invalid: 9"},
        {[](IniFileParser& p) { p.m_Policy_Key = 6; }, "m_Policy_Key is invalid: 6"},
        // Two faults: the first in order is named.
        {[](IniFileParser& p) {
             p.m_Policy_Key = 6;
             p.m_DPI = 199;
         },
         "m_DPI is invalid: 199"},
    };
    for (const Case& c : cases) {
        IniFileParser p = Parse(kDocument);
        c.change(p);
        EXPECT_EQ(Generated(p), std::string("FAIL:") + c.message);
    }
    // The edges of every range are accepted.
    IniFileParser p = Parse(kDocument);
    p.m_Hardware_Rev = 65535;
    p.m_Boresight_X = 200;
    p.m_Boresight_Y = 500;
    p.m_DPI = 700;
    p.m_Override_Trigger = 0;
    p.m_Policy_Key = 5;
    EXPECT_EQ(Generated(p).rfind("FAIL:", 0), std::string::npos) << Generated(p);
}

// Texts holding bytes that are not plain ASCII, in documents read as UTF-8
// and in documents read byte for byte. Each row has one outcome: its text is
// printed byte for byte (under the declaration shown) and reads back the
// same, or Generate refuses the document, naming the field.
TEST(IniFileParser, OddBytesAreCarriedOrRefused) {
    const std::string kUtf8 = "<?xml version=\"1.0\" ?>";
    const std::string kLatin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    const std::string kLatin1Printed = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>";
    const std::string longVersion = std::string(254, '2') + "\xC3\xA9";
    struct Case {
        const char* name;
        std::string declaration; // the document's first line ("" for none)
        std::string from, to;    // one text of kDocument changed
        // Carried: the declaration printed and the text as printed ("" = to).
        std::string printedDeclaration, printedTo;
        const char* refusal; // refused: Generate's message
    };
    const Case cases[] = {
        {"UTF-8: whole multibyte characters", kUtf8, "PN-77&amp;1",
         "PN-\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80&amp;1", kUtf8, "", nullptr},
        {"UTF-8: lone continuation bytes", kUtf8, "bk.bin", "bk\x80\xBF.bin", kUtf8, "", nullptr},
        // TinyXML takes the lead byte and the two bytes after it as one
        // character and gives them back alike.
        {"UTF-8: Latin-1 e-acute before two plain bytes", kUtf8, "PN-77&amp;1",
         "PN-\xE9"
         "77",
         kUtf8, "", nullptr},
        // The character swallows "&am": read back, the text grows an "amp;".
        {"UTF-8: Latin-1 e-acute before a reference", kUtf8, "PN-77&amp;1", "PN-\xE9&amp;1", "", "",
         "m_OEM_PartNumber would not read back unchanged"},
        // Cut at the 255 bytes of the field, the text ends in a lead byte.
        {"UTF-8: lead byte cut short at the field's end", kUtf8, "<Version>2.0<",
         "<Version>" + longVersion + "<", "", "", "m_Version would not read back unchanged"},
        // Read, the lead byte takes the control byte along; printed, the
        // control byte is a reference, which the lead byte then swallows.
        {"UTF-8: lead byte before a control byte", kUtf8, "bk.bin", "bk\xC3\x01.bin", "", "",
         "m_BackupFileName would not read back unchanged"},
        // White space is kept: the space reads back from the plain space.
        {"UTF-8: a space from a reference at the start", kUtf8, "PN-77&amp;1", "&#x20;PN", kUtf8,
         " PN", nullptr},
        {"ISO-8859-1: e-acute at the end", kLatin1, "PN-77&amp;1", "PN-77\xE9", kLatin1Printed, "",
         nullptr},
        {"ISO-8859-1: e-acute before a reference", kLatin1, "bk.bin", "r\xE9serve&amp;.bin",
         kLatin1Printed, "", nullptr},
        {"ISO-8859-1: what was a lead byte at the field's end", kLatin1, "<Version>2.0<",
         "<Version>" + longVersion + "<", kLatin1Printed,
         "<Version>" + longVersion.substr(0, 255) + "<", nullptr},
        {"windows-1252: the euro sign", "<?xml version=\"1.0\" encoding=\"windows-1252\" ?>",
         "PN-77&amp;1", "PN-77\x80", "<?xml version=\"1.0\" encoding=\"windows-1252\" ?>", "",
         nullptr},
        // Without a declaration TinyXML reads byte for byte; the document is
        // written under the version-only declaration, which reads as UTF-8.
        {"no declaration: Latin-1 e-acute at the end", "", "PN-77&amp;1", "PN-77\xE9", "", "",
         "m_OEM_PartNumber would not read back unchanged"},
        {"no declaration: Latin-1 e-acute before two plain bytes", "", "PN-77&amp;1",
         "PN-\xE9"
         "77",
         kUtf8, "", nullptr},
        // A byte-order mark makes the document UTF-8 whatever it declares.
        {"byte-order mark before ISO-8859-1", "\xEF\xBB\xBF" + kLatin1, "PN-77&amp;1",
         "PN-\xE9&amp;1", "", "", "m_OEM_PartNumber would not read back unchanged"},
        {"UTF8 is UTF-8", "<?xml version=\"1.0\" encoding=\"utf8\"?>", "PN-77&amp;1",
         "PN-\xE9&amp;1", "", "", "m_OEM_PartNumber would not read back unchanged"},
        // A name that cannot be declared again is not carried over.
        {"an encoding that is no name", "<?xml version=\"1.0\" encoding=\"latin 1\"?>",
         "PN-77&amp;1", "PN-77\xE9", "", "", "m_OEM_PartNumber would not read back unchanged"},
    };
    const std::string body = std::string(kDocument).substr(std::strlen("<?xml version=\"1.0\" ?>"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IniFileParser read = Parse(c.declaration + Replace(body, c.from, c.to));
        const std::string printed = Generated(read);
        if (c.refusal) {
            EXPECT_EQ(printed, std::string("FAIL:") + c.refusal);
            continue;
        }
        const std::string expected =
            Replace(Replace(kPrinted, "<?xml version=\"1.0\" ?>", c.printedDeclaration), c.from,
                    c.printedTo.empty() ? c.to : c.printedTo);
        EXPECT_EQ(printed, expected);
        const IniFileParser back = Parse(printed);
        EXPECT_STREQ(back.m_Version, read.m_Version);
        EXPECT_STREQ(back.m_OEM_PartNumber, read.m_OEM_PartNumber);
        EXPECT_STREQ(back.m_BackupFileName, read.m_BackupFileName);
        EXPECT_EQ(Generated(back), printed) << "a second save writes the same bytes";
    }
}

TEST(IniFileParser, ReadableButUnwritableBoresight) {
    const IniFileParser p = Parse(Replace(kDocument, "<Boresight_X>320<", "<Boresight_X>150<"));
    EXPECT_EQ(p.m_Boresight_X, 150);
    EXPECT_EQ(Generated(p), "FAIL:m_Boresight_X is invalid: 150");
}

} // namespace
