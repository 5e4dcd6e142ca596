// Faults the fuzz targets found, kept as cases of the code that had them.
#include "ArchiveWriter.h"
#include "CorvTestSupport.h"
#include "IniFileParser.h"
#include "PolicyDocument.h"
#include "SensorFileSystem.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::string SettingsWithVersion(const std::string& version) {
    return "<?xml version=\"1.0\" ?>\r\n<GeneralSettings>\r\n"
           "    <Version>" +
           version +
           "</Version>\r\n"
           "    <Device_Serial_Number>20417</Device_Serial_Number>\r\n"
           "    <Hardware_Rev>5</Hardware_Rev>\r\n"
           "    <Boresight_X>320</Boresight_X>\r\n"
           "    <Boresight_Y>240</Boresight_Y>\r\n"
           "    <Struct_Size>64</Struct_Size>\r\n"
           "    <DPI>500</DPI>\r\n"
           "    <Baud_Rate>4</Baud_Rate>\r\n"
           "    <Override_Heartbeat>2</Override_Heartbeat>\r\n"
           "    <OEM_PartNumber>RT20-1100</OEM_PartNumber>\r\n"
           "    <MFG_State>1</MFG_State>\r\n"
           "</GeneralSettings>\r\n";
}

std::string ReadSource(const std::string& relative) {
    return corvtest::ReadAll(corvtest::SourcePath(relative));
}

struct UnfinishedCase {
    const char* name;
    std::string document; // as it stands on the sensor
    // The outcome: nullptr when the texts are carried through and read back
    // as they were read, else Generate's refusal naming the field.
    const char* refusal;
};

// A text that holds a lead byte whose character is cut short once it is read
// (at its 255-byte field, at a zero byte, or by a byte that cannot continue
// it) was printed as it was; the reader then took the bytes after it along,
// at the end of the text the closing tag, so the document the save uploaded
// lost every value after it. The first mend left such lead bytes out, which
// changed the text without a word. Now every text goes out byte for byte and
// the generated document is read back: a text that would read otherwise is
// refused by name, and whatever is generated reads back with every value.
TEST(SettingsRegression, TextEndingInsideACharacterKeepsTheDocumentReadable) {
    const char* kVersion = "m_Version would not read back unchanged";
    const UnfinishedCase cases[] = {
        {"two-byte character across the field's end",
         SettingsWithVersion(std::string(254, '1') + "\xC3\xA9" + "x"), kVersion},
        {"three-byte character across the field's end",
         SettingsWithVersion(std::string(253, '1') + "\xE2\x82\xAC"), kVersion},
        {"two-byte character just inside the field's end",
         SettingsWithVersion(std::string(253, '1') + "\xC3\xA9" + "x"), nullptr},
        {"lead byte before a zero byte",
         SettingsWithVersion(std::string("1.6\xC8") + std::string(1, '\0') + "55"), kVersion},
        {"lead byte with an ASCII byte before a zero byte",
         SettingsWithVersion(std::string("1.6\xE0") + "a" + std::string(1, '\0')), kVersion},
        {"lead byte taking two ASCII bytes along",
         SettingsWithVersion("1.6\xE0"
                             "ab"),
         nullptr},
        {"lead bytes around control characters (fuzz input)",
         ReadSource("fuzz/corpus/rel_settings_roundtrip/lead_bytes_around_control_characters"),
         kVersion},
        {"lead byte before a zero byte (fuzz input)",
         ReadSource("fuzz/corpus/rel_settings_roundtrip/unfinished_character_before_nul"),
         kVersion},
    };
    for (const UnfinishedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.document.empty());
        IniFileParser first(c.document.data(), static_cast<int>(c.document.size()));
        int length = 0;
        std::unique_ptr<char[]> text(first.Generate(&length));
        if (c.refusal) {
            ASSERT_EQ(length, -1);
            EXPECT_STREQ(text.get(), c.refusal);
            continue;
        }
        ASSERT_GT(length, 0) << text.get();
        SensorFileSystem files;
        ASSERT_TRUE(files.CheckSettingsText(text.get(), length, first.m_Device_Serial_Number))
            << files.m_Message;

        IniFileParser again(text.get(), length);
        EXPECT_EQ(again.m_Device_Serial_Number, first.m_Device_Serial_Number);
        EXPECT_EQ(again.m_Hardware_Rev, first.m_Hardware_Rev);
        EXPECT_EQ(again.m_Boresight_X, first.m_Boresight_X);
        EXPECT_EQ(again.m_Boresight_Y, first.m_Boresight_Y);
        EXPECT_EQ(again.m_DPI, first.m_DPI);
        EXPECT_EQ(again.m_Baud_Rate, first.m_Baud_Rate);
        EXPECT_EQ(again.m_Override_Heartbeat, first.m_Override_Heartbeat);
        EXPECT_STREQ(again.m_OEM_PartNumber, first.m_OEM_PartNumber);
        EXPECT_EQ(again.m_MFG_State, first.m_MFG_State);
        EXPECT_STREQ(again.m_BackupFileName, first.m_BackupFileName);
        EXPECT_STREQ(again.m_Version, first.m_Version) << "the version byte for byte";
    }
}

TEST(SettingsRegression, WholeMultibyteTextsStayAsTheyAre) {
    const std::string version = "1.6 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    const std::string doc = SettingsWithVersion(version);
    IniFileParser first(doc.data(), static_cast<int>(doc.size()));
    int length = 0;
    std::unique_ptr<char[]> text(first.Generate(&length));
    ASSERT_GT(length, 0);
    IniFileParser again(text.get(), length);
    EXPECT_EQ(std::string(again.m_Version), version);
}

// An archive without entries (a sensor with nothing on its volume) was
// reported written while the zip library removed its file on close.
TEST(ArchiveRegression, ArchiveWithoutEntriesStaysOnDisk) {
    const corvtest::TempFolder dir("/tmp/corv-rel-archive-XXXXXX");
    const std::string path = dir.Path() + "/V1_FW8300_date.cvd";
    {
        ArchiveWriter archive;
        ASSERT_TRUE(archive.Create(path, "tarn1"));
        ASSERT_TRUE(archive.Close());
    }
    ASSERT_TRUE(corvtest::Exists(path)) << "no archive at " << path;
    const std::string bytes = corvtest::ReadAll(path);
    EXPECT_EQ(bytes, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    const std::string check = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                              "sys.exit(len(z.namelist()))\" " +
                              path;
    EXPECT_EQ(std::system(check.c_str()), 0) << "not an empty zip archive";
    // Under its own name only: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// A damaged policy whose printed form no longer parses was saved as it
// printed; the save then deleted the sensor's policy and uploaded that text.
// Such a document is now refused before the local copy is written, naming
// the place that would not read back, and every policy that is saved loads
// again.
TEST(PolicyRegression, DocumentThatWouldNotReadBackIsNotSaved) {
    const corvtest::TempFolder dir("/tmp/corv-rel-policy-XXXXXX");
    struct Case {
        const char* file;
        bool saves;
        const char* failure; // what Save names when it refuses
    };
    const Case cases[] = {
        {"fuzz/corpus/rel_policy_file/declaration_inside_with_lead_byte", false,
         "an XML declaration in XMLConfigSettings would not read back unchanged"},
        {"fuzz/corpus/rel_policy_file/rt60_bom_stylesheet_crlf.xml", true, ""},
        {"fuzz/corpus/rel_policy_file/rt20_P5.xml", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        PolicyDocument policy;
        ASSERT_TRUE(policy.Load(corvtest::SourcePath(c.file)));
        policy.SetInt("FWConfig", "Opt_DefaultTimeout", 20);
        const std::string copy = dir.Path() + "/Unit_1_Policy.xml";
        std::filesystem::remove(copy);
        std::string failure;
        EXPECT_EQ(policy.Save(copy, &failure), c.saves);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(std::filesystem::exists(copy), c.saves);
        if (c.saves) {
            PolicyDocument again;
            ASSERT_TRUE(again.Load(copy));
            EXPECT_EQ(again.GetInt("FWConfig", "Opt_DefaultTimeout"), 20);
        }
    }
}

} // namespace
