// Policy documents: the values the tools use, and the bytes a rewrite puts
// back (byte-order mark, stylesheet line, CR LF, everything else unchanged).
#include "PolicyDocument.h"
#include "TestFiles.h"
#include "TextUtil.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Three bytes and the literal's closing zero. It is used as a C string, so std::string(kBom) has
// length 3 and compare(0, 3, kBom) matches the mark alone.
const char kBom[] = "\xEF\xBB\xBF";

// The base text that the tests edit with Replace. The pieces they look for must match it to the
// byte, indent and CR LF included, so a change here has to be carried into those calls. "?>"
// occurs once, which lets tests insert lines right after the declaration. It is indented by two
// spaces while a save prints four, so saved bytes are compared with a printed form and not with
// this text.
const char kPolicy[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                       "<XMLConfigSettings>\r\n"
                       "  <VersionInfo>\r\n"
                       "    <VersionNumber>3.2.1</VersionNumber>\r\n"
                       "    <SKU>SKU-100%d</SKU>\r\n"
                       "  </VersionInfo>\r\n"
                       "  <Policy>\r\n"
                       "    <PolicyNum>5</PolicyNum>\r\n"
                       "    <TemplateReturned>2</TemplateReturned>\r\n"
                       "    <BluePD>1</BluePD>\r\n"
                       "  </Policy>\r\n"
                       "  <FWConfig>\r\n"
                       "    <Opt_DefaultTimeout>30</Opt_DefaultTimeout>\r\n"
                       "    <Other mode=\"x\">keep</Other>\r\n"
                       "  </FWConfig>\r\n"
                       "</XMLConfigSettings>\r\n";

using corvtest::ReadAll;
using corvtest::Replace;

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function that returns void. After a
// failed save the test is marked failed but goes on with whatever is in bytes.
std::string Saved(const PolicyDocument& doc) {
    std::string bytes;
    EXPECT_TRUE(doc.SaveText(bytes));
    return bytes;
}

// A document loads if its root is XMLConfigSettings and holds VersionInfo with a VersionNumber
// that has text. The text itself is not judged: "banana" loads, while an empty VersionNumber or
// one holding just an element does not.
TEST(PolicyDocument, LoadRequiresTheVersionStructure) {
    struct Case {
        const char* name;
        std::string text;
        bool loads;
    };
    const std::string p = kPolicy;
    const Case cases[] = {
        {"complete", p, true},
        {"any version text", Replace(p, "3.2.1", "banana"), true},
        {"version without text",
         Replace(p, "<VersionNumber>3.2.1</VersionNumber>", "<VersionNumber></VersionNumber>"),
         false},
        {"version holding an element",
         Replace(p, "<VersionNumber>3.2.1</VersionNumber>", "<VersionNumber><x/></VersionNumber>"),
         false},
        {"no VersionNumber", Replace(p, "<VersionNumber>3.2.1</VersionNumber>", ""), false},
        {"no VersionInfo",
         Replace(Replace(p, "<VersionInfo>", "<Info>"), "</VersionInfo>", "</Info>"), false},
        {"other root",
         Replace(Replace(p, "<XMLConfigSettings>", "<Cfg>"), "</XMLConfigSettings>", "</Cfg>"),
         false},
        {"not XML", Replace(p, "</Policy>", ""), false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        // A new document for each row, so that a row expected to fail cannot lean on what an
        // earlier row loaded.
        PolicyDocument doc;
        EXPECT_EQ(doc.LoadText(c.text), c.loads) << c.name;
    }
}

TEST(PolicyDocument, Values) {
    PolicyDocument doc;
    ASSERT_TRUE(doc.LoadText(kPolicy));
    EXPECT_EQ(doc.GetInt("Policy", "PolicyNum"), 5);
    EXPECT_EQ(doc.GetInt("Policy", "TemplateReturned"), 2);
    EXPECT_EQ(doc.GetInt("FWConfig", "Opt_DefaultTimeout"), 30);
    // A missing element and a missing section both read as 0, the same as a stored 0, so a caller
    // cannot tell these apart from the value.
    EXPECT_EQ(doc.GetInt("FWConfig", "Missing"), 0);
    EXPECT_EQ(doc.GetInt("NoSection", "PolicyNum"), 0);
    // Filled beforehand so that the compare below shows the buffer was really overwritten.
    char sku[64] = "junk";
    EXPECT_TRUE(doc.GetSKU(sku, sizeof sku));
    EXPECT_STREQ(sku, "SKU-100%d") << "a percent sign is copied literally";
    // A buffer that is too short is not a failure: 4 bytes take "SKU" and the closing zero, the
    // rest of "SKU-100%d" is cut off, and the call still returns true.
    char small[4];
    EXPECT_TRUE(doc.GetSKU(small, sizeof small));
    EXPECT_STREQ(small, "SKU");
}

TEST(PolicyDocument, MissingPieces) {
    PolicyDocument noFw;
    ASSERT_TRUE(noFw.LoadText(Replace(
        kPolicy,
        "  <FWConfig>\r\n    <Opt_DefaultTimeout>30</Opt_DefaultTimeout>\r\n    <Other mode=\"x\">"
        "keep</Other>\r\n  </FWConfig>\r\n",
        "")));
    EXPECT_EQ(noFw.GetInt("FWConfig", "Opt_DefaultTimeout"), 0);
    // SetInt does not create a missing section, it reports false. A missing element inside a
    // section that exists is another matter and gets created, as SetIntReplacesOrAppends shows.
    EXPECT_FALSE(noFw.SetInt("FWConfig", "Opt_DefaultTimeout", 5));

    PolicyDocument noSku;
    ASSERT_TRUE(noSku.LoadText(Replace(kPolicy, "<SKU>SKU-100%d</SKU>", "<SKU/>")));
    char sku[16] = "junk";
    // On failure the buffer is still written: "junk" must become an empty string, so a caller who
    // ignores the result does not go on with old contents.
    EXPECT_FALSE(noSku.GetSKU(sku, sizeof sku));
    EXPECT_STREQ(sku, "");

    PolicyDocument emptyValue;
    ASSERT_TRUE(emptyValue.LoadText(Replace(kPolicy, "<PolicyNum>5</PolicyNum>", "<PolicyNum/>")));
    EXPECT_EQ(emptyValue.GetInt("Policy", "PolicyNum"), 0);

    // Nothing has been loaded, so there is no root element to search. Reading must give 0 and
    // writing must return false rather than fail on the absent tree.
    PolicyDocument unloaded;
    EXPECT_EQ(unloaded.GetInt("Policy", "PolicyNum"), 0);
    EXPECT_FALSE(unloaded.SetInt("Policy", "PolicyNum", 1));
}

TEST(PolicyDocument, RewriteKeepsEverythingElse) {
    PolicyDocument doc;
    ASSERT_TRUE(doc.LoadText(kPolicy));
    // Two edits go into one document before it is printed. Each swaps a single number: 30 becomes
    // 65535 and 2 becomes 0.
    ASSERT_TRUE(doc.SetInt("FWConfig", "Opt_DefaultTimeout", 65535));
    ASSERT_TRUE(doc.SetInt("Policy", "TemplateReturned", 0));
    // The layout is the printer's own: four spaces per level and a space before the "?>" of the
    // declaration. Texts, attributes, element order and the CR LF line ends are those of the
    // source.
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                                 "<XMLConfigSettings>\r\n"
                                 "    <VersionInfo>\r\n"
                                 "        <VersionNumber>3.2.1</VersionNumber>\r\n"
                                 "        <SKU>SKU-100%d</SKU>\r\n"
                                 "    </VersionInfo>\r\n"
                                 "    <Policy>\r\n"
                                 "        <PolicyNum>5</PolicyNum>\r\n"
                                 "        <TemplateReturned>0</TemplateReturned>\r\n"
                                 "        <BluePD>1</BluePD>\r\n"
                                 "    </Policy>\r\n"
                                 "    <FWConfig>\r\n"
                                 "        <Opt_DefaultTimeout>65535</Opt_DefaultTimeout>\r\n"
                                 "        <Other mode=\"x\">keep</Other>\r\n"
                                 "    </FWConfig>\r\n"
                                 "</XMLConfigSettings>\r\n";
    EXPECT_EQ(Saved(doc), expected);

    // Saved bytes load again to the same values (CR LF does not pile up).
    PolicyDocument again;
    ASSERT_TRUE(again.LoadText(Saved(doc)));
    EXPECT_EQ(Saved(again), expected);
}

// Values holding bytes that are not plain ASCII, in policies read as UTF-8
// and read byte for byte. Each row has one outcome: the printed document
// holds them byte for byte and loads again as it stands, or the document is
// refused, naming the first place that would read back otherwise.
TEST(PolicyDocument, OddBytesAreCarriedOrRefused) {
    // One change made in two places. The first pair is applied to the policy as loaded, the second
    // to its expected printed form; an empty printedFrom means that the first pair serves for
    // both.
    struct Edit {
        std::string from, to;               // in the policy as loaded
        std::string printedFrom, printedTo; // in its printed form ("" = the same)
    };
    // The declaration's encoding text is spelled alike in the source and in the printed form, so
    // one pair covers both.
    const Edit kLatin1 = {"encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"", "", ""};
    struct Case {
        const char* name;
        // Also expected in front of the printed bytes. A mark outranks the declared encoding: the
        // last row declares ISO-8859-1, yet is refused just as the UTF-8 row with the same text
        // is.
        std::string prefix; // before the document ("\xEF\xBB\xBF")
        std::vector<Edit> edits;
        // The text ReadsBackAs must give as the failure: element names from the root down joined
        // by "/", "@mode" for an attribute, and "[2]" for the second element of that name under
        // one parent.
        const char* refusal; // nullptr: carried
    };
    // In UTF-8 the byte E9 opens a three-byte character, so the parser takes the two bytes after
    // it along undecoded. Before "10" that does no harm; before "&amp;1" it takes in the "&", so
    // the reference is not decoded, and printing escapes the "&" once more. Read as ISO-8859-1,
    // each byte stands alone and the same text is carried. The literal "SKU-\xE9" is split before
    // "10" because the hex escape would take those digits as its own.
    const Case cases[] = {
        {"UTF-8: whole multibyte characters",
         "",
         {{"SKU-100%d", "SKU-\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "", ""}},
         nullptr},
        {"UTF-8: a lone continuation byte in an attribute",
         "",
         {{"mode=\"x\"", "mode=\"x\x80\"", "", ""}},
         nullptr},
        {"UTF-8: Latin-1 e-acute before two plain bytes",
         "",
         {{"SKU-100%d",
           "SKU-\xE9"
           "10",
           "", ""}},
         nullptr},
        {"UTF-8: odd bytes in a comment",
         "",
         {{"<Policy>\r\n", "<Policy><!-- r\xE9vision \xC3\x01 -->", "    <Policy>\r\n",
           "    <Policy>\r\n        <!-- r\xE9vision \xC3\x01 -->\r\n"}},
         nullptr},
        {"UTF-8: e-acute before a reference in a text",
         "",
         {{"SKU-100%d", "SKU-\xE9&amp;1", "", ""}},
         "XMLConfigSettings/VersionInfo/SKU would not read back unchanged"},
        {"UTF-8: e-acute before a reference in an attribute",
         "",
         {{"mode=\"x\"", "mode=\"\xE9&amp;x\"", "", ""}},
         "XMLConfigSettings/FWConfig/Other@mode would not read back unchanged"},
        {"UTF-8: lead byte before a control byte in a second element of a name",
         "",
         {{"keep</Other>", "keep</Other><Other>b\xC3\x01</Other>", "", ""}},
         "XMLConfigSettings/FWConfig/Other[2] would not read back unchanged"},
        // White space is kept: the space reads back from the plain space.
        {"UTF-8: a space from a reference at the start",
         "",
         {{"SKU-100%d", "&#x20;SKU", "SKU-100%d", " SKU"}},
         nullptr},
        {"ISO-8859-1: e-acute at the end and before a reference",
         "",
         {kLatin1,
          {"SKU-100%d", "SKU-100\xE9", "", ""},
          {"mode=\"x\"", "mode=\"\xE9&amp;x\"", "", ""}},
         nullptr},
        {"byte-order mark before ISO-8859-1: read as UTF-8",
         kBom,
         {kLatin1, {"SKU-100%d", "SKU-\xE9&amp;1", "", ""}},
         "XMLConfigSettings/VersionInfo/SKU would not read back unchanged"},
    };
    PolicyDocument plain;
    ASSERT_TRUE(plain.LoadText(kPolicy));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = kPolicy;
        // Starts from the printed form of the unedited policy, so that the row's edits are the
        // sole difference the compare allows.
        std::string expected = Saved(plain);
        for (const Edit& e : c.edits) {
            source = Replace(source, e.from, e.to);
            // For the row with the space from a reference, source gains "&#x20;SKU" while expected
            // gains " SKU". Where printedFrom is empty, the same from and to are applied to both
            // strings.
            expected = Replace(expected, e.printedFrom.empty() ? e.from : e.printedFrom,
                               e.printedFrom.empty() ? e.to : e.printedTo);
        }
        PolicyDocument doc;
        // Rows that end in a refusal load and print too. The refusal comes from ReadsBackAs, which
        // is handed the printed bytes, so neither LoadText nor SaveText can be relied on to report
        // it.
        ASSERT_TRUE(doc.LoadText(c.prefix + source));
        const std::string printed = Saved(doc);
        std::string failure;
        EXPECT_EQ(doc.ReadsBackAs(printed, failure), c.refusal == nullptr);
        if (c.refusal) {
            EXPECT_EQ(failure, c.refusal);
        } else {
            EXPECT_EQ(printed, c.prefix + expected);
            PolicyDocument again;
            ASSERT_TRUE(again.LoadText(printed));
            EXPECT_EQ(Saved(again), printed) << "a second save writes the same bytes";
        }
    }
}

TEST(PolicyDocument, SetIntReplacesOrAppends) {
    PolicyDocument doc;
    // Gives the element three children: a text, a comment and an empty element. SetInt must remove
    // them together, since replacing just the text would leave "<!-- was 2 --><b/>" in the saved
    // line.
    ASSERT_TRUE(doc.LoadText(Replace(kPolicy, "<TemplateReturned>2</TemplateReturned>",
                                     "<TemplateReturned>2<!-- was 2 --><b/></TemplateReturned>")));
    ASSERT_TRUE(doc.SetInt("Policy", "TemplateReturned", 3));
    EXPECT_EQ(doc.GetInt("Policy", "TemplateReturned"), 3);
    EXPECT_NE(Saved(doc).find("<TemplateReturned>3</TemplateReturned>\r\n"), std::string::npos)
        << "all old children are gone";

    PolicyDocument missing;
    ASSERT_TRUE(missing.LoadText(Replace(kPolicy, "<TemplateReturned>2</TemplateReturned>", "")));
    // The element stood before BluePD in the base policy, but a created one is appended, so it is
    // expected after BluePD and right before the closing tag.
    ASSERT_TRUE(missing.SetInt("Policy", "TemplateReturned", 3));
    EXPECT_NE(Saved(missing).find("        <BluePD>1</BluePD>\r\n"
                                  "        <TemplateReturned>3</TemplateReturned>\r\n"
                                  "    </Policy>\r\n"),
              std::string::npos)
        << "created at the end of Policy";
}

TEST(PolicyDocument, ByteOrderMarkAndStylesheet) {
    // The stylesheet line differs from the one a save writes in its indent, its href and its extra
    // media attribute. The fixed line must replace it as a whole, not be merged with its
    // attributes.
    const std::string source =
        std::string(kBom) +
        Replace(kPolicy, "?>\r\n",
                "?>\r\n\t<?xml-stylesheet type=\"text/xsl\" href=\"Other.xsl\" media=\"x\"?>\r\n");
    PolicyDocument doc;
    ASSERT_TRUE(doc.LoadText(source));
    const std::string saved = Saved(doc);
    EXPECT_EQ(saved.compare(0, 3, kBom), 0) << "byte-order mark kept";
    // Takes what lies between the mark and the root element. find counts from the start of the
    // string, mark included, so 3 is taken off to turn the position into a length.
    EXPECT_EQ(saved.substr(3, saved.find("<XMLConfigSettings>") - 3),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
              "<?xml-stylesheet type=\"text/xsl\" href=\"TMFGTraveler.xsl\"?>\r\n");

    PolicyDocument plain;
    ASSERT_TRUE(plain.LoadText(kPolicy));
    EXPECT_EQ(Saved(plain).compare(0, 5, "<?xml"), 0) << "no mark when the file had none";
}

TEST(PolicyDocument, TwoStylesheetLinesOnOneRow) {
    PolicyDocument doc;
    // With two declarations on one row, each must be replaced by the fixed line and end up on a
    // line of its own.
    ASSERT_TRUE(doc.LoadText(Replace(
        kPolicy, "?>\r\n", "?>\r\n<?xml-stylesheet a=\"1\"?><?xml-stylesheet b=\"2\"?>\r\n")));
    const std::string line = "<?xml-stylesheet type=\"text/xsl\" href=\"TMFGTraveler.xsl\"?>\r\n";
    const std::string saved = Saved(doc);
    EXPECT_EQ(saved.substr(0, saved.find("<XMLConfigSettings>")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n" + line + line);
}

TEST(PolicyDocument, OnlyStylesheetDeclarationsAreMarked) {
    // Other processing instructions that TinyXML takes for declarations keep
    // their own fields; so does a stylesheet-like text inside a comment.
    const std::string source =
        Replace(kPolicy, "?>\r\n",
                "?>\r\n<!-- <?xml-stylesheet in a comment?> -->\r\n"
                "<?xml version=\"2.0\" standalone=\"yes\"?><?xml-stylesheet href=\"a\"?>\r\n");
    PolicyDocument doc;
    ASSERT_TRUE(doc.LoadText(source));
    const std::string saved = Saved(doc);
    // Four lines come before the root and just the last may change. If the text inside the comment
    // were taken for a declaration, or the version 2.0 line for a stylesheet, this compare would
    // fail.
    EXPECT_EQ(saved.substr(0, saved.find("<XMLConfigSettings>")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
              "<!-- <?xml-stylesheet in a comment?> -->\r\n"
              "<?xml version=\"2.0\" standalone=\"yes\" ?>\r\n"
              "<?xml-stylesheet type=\"text/xsl\" href=\"TMFGTraveler.xsl\"?>\r\n");
}

class PolicyFileTest : public ::testing::Test {
protected:
    corvtest::TempFolder folder_{"/tmp/corv-policy-XXXXXX"};
    // Must stay below folder_: members are initialized in the order they are declared, and this
    // one reads the folder's path. GoogleTest builds a new fixture for each test, so tests do not
    // see one another's files.
    const std::string dir_ = folder_.Path();
};

TEST_F(PolicyFileTest, SaveWritesPrivateTextModeFileAndIgnoresPlantedLinks) {
    PolicyDocument doc;
    ASSERT_TRUE(doc.LoadText(kPolicy));
    const std::string target = dir_ + "/victim";
    const std::string path = dir_ + "/Unit_1_Policy.xml";
    // The link points to a file that does not exist. A save that followed it would create that
    // file, which the access check below would notice.
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

    ASSERT_TRUE(doc.Save(path));
    struct stat st {};
    // lstat looks at the path itself; stat would follow a link and could not show whether it had
    // been replaced.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the planted link was replaced, not followed";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(access(target.c_str(), F_OK), 0) << "nothing written through the link";
    std::string expected;
    ASSERT_TRUE(doc.SaveText(expected));
    EXPECT_EQ(ReadAll(path), expected);

    PolicyDocument back;
    ASSERT_TRUE(back.Load(path));
    EXPECT_EQ(back.GetInt("FWConfig", "Opt_DefaultTimeout"), 30);
    EXPECT_FALSE(back.Load(dir_ + "/missing.xml"));
}

// A policy with CR LF line ends holds line breaks inside a comment, a CDATA
// section and an attribute value. Its local copy is written in text mode
// (each LF gains a CR); read back, every line break must stay one, save after
// save, rather than become two.
TEST_F(PolicyFileTest, LineBreaksInsideValuesStayOneThroughTheLocalCopy) {
    // Puts one CR LF inside a comment, one inside a CDATA section and one inside an attribute
    // value, beside those at the line ends.
    const std::string onSensor =
        Replace(Replace(Replace(kPolicy, "<Policy>\r\n",
                                "<Policy>\r\n    <!-- first line\r\n         second line -->\r\n"),
                        "keep</Other>", "<![CDATA[a\r\nb]]></Other>"),
                "mode=\"x\"", "mode=\"x\r\ny\"");
    // Loaded straight from the sensor's bytes, with no local copy in between, so its saved form is
    // what every round must arrive at.
    PolicyDocument expected;
    ASSERT_TRUE(expected.LoadText(onSensor));
    std::string bytes = onSensor;
    for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE(save);
        const std::string path = dir_ + "/Unit_3_Policy.xml";
        // ToTextMode turns each CR LF into CR CR LF, which Load has to undo. The stream is a
        // temporary: it is closed at the end of this statement, so the file is complete before
        // Load reads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << ToTextMode(bytes);
        PolicyDocument doc;
        ASSERT_TRUE(doc.Load(path));
        std::string failure;
        ASSERT_TRUE(doc.Save(path, &failure)) << failure;
        // The saved bytes feed the next round, so a line break that doubled would grow from save
        // to save and show up by the second.
        bytes = ReadAll(path);
        EXPECT_EQ(bytes, Saved(expected));
        EXPECT_NE(bytes.find("<!-- first line\r\n         second line -->"), std::string::npos)
            << bytes;
        EXPECT_NE(bytes.find("<![CDATA[a\r\nb]]>"), std::string::npos);
        // In an attribute the CR LF is kept as a single line feed, printed as a reference. From
        // the second round on the source holds that reference instead of a raw line break.
        EXPECT_NE(bytes.find("mode=\"x&#x0A;y\""), std::string::npos);
    }
}

TEST_F(PolicyFileTest, TextModeCopyOfAFullSizePolicyLoads) {
    // Under 512 KiB on the sensor, but its local copy gains a CR per line.
    const std::string lines(300000, '\n');
    const std::string onSensor = Replace(kPolicy, "<Policy>", "<!--" + lines + "--><Policy>");
    // Guards the premise: if the policy were over the limit already, the test would no longer be
    // about the growth of the copy.
    ASSERT_LT(onSensor.size(), 0x80000u);
    const std::string path = dir_ + "/Unit_2_Policy.xml";
    std::ofstream(path, std::ios::binary) << ToTextMode(onSensor);
    PolicyDocument doc;
    ASSERT_TRUE(doc.Load(path));
    EXPECT_EQ(doc.GetInt("Policy", "PolicyNum"), 5);
}

// Where the white space of an element that holds nothing else is found in
// the source: the saved line of "Other" for each way the element may stand.
// Mixed content is condensed as TinyXML condenses it and then stays as it is
// over later saves.
TEST(PolicyDocument, WhiteSpaceOnlyAndMixedTexts) {
    struct Case {
        const char* name;
        std::string element; // in place of <Other mode="x">keep</Other>
        std::string saved;   // its saved form
    };
    // Spaces stay as they are, while a tab and a line break are printed as references; the CR LF
    // counts as one break and gives one &#x0A;. White space next to a comment or an element is
    // layout and is laid out anew. In mixed content the outer spaces go, so "  one  " is saved as
    // "one".
    const Case cases[] = {
        {"spaces", "<Other mode=\"x\">   </Other>", "<Other mode=\"x\">   </Other>"},
        {"a tab and a line break", "<Other>\t\r\n</Other>", "<Other>&#x09;&#x0A;</Other>"},
        {"a '>' in a quoted attribute", "<Other mode='a>b'>  </Other>",
         "<Other mode=\"a&gt;b\">  </Other>"},
        {"after tabs and a multibyte character on its line", "<x>\xC3\xA9</x>\t\t<Other> </Other>",
         "<x>\xC3\xA9</x>\r\n        <Other> </Other>"},
        {"an empty-element tag", "<Other mode=\"x\" />", "<Other mode=\"x\" />"},
        {"an empty element", "<Other></Other>", "<Other />"},
        {"beside a comment: layout, not a text", "<Other>  <!--c-->  </Other>",
         "<Other>\r\n            <!--c-->\r\n        </Other>"},
        {"mixed content", "<Other>  one  <b/>two\t</Other>",
         "<Other>one\r\n            <b />two\r\n        </Other>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolicyDocument doc;
        ASSERT_TRUE(doc.LoadText(Replace(kPolicy, "<Other mode=\"x\">keep</Other>", c.element)));
        const std::string printed = Saved(doc);
        // The line ends and the eight-space indent on both sides of the search text make it match
        // whole lines, so nothing extra may stand before or after the element.
        EXPECT_NE(printed.find("\r\n        " + c.saved + "\r\n"), std::string::npos) << printed;
        std::string failure;
        EXPECT_TRUE(doc.ReadsBackAs(printed, failure)) << failure;
        PolicyDocument again;
        ASSERT_TRUE(again.LoadText(printed));
        EXPECT_EQ(Saved(again), printed) << "a second save writes the same bytes";
    }
}

} // namespace
