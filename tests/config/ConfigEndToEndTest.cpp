// The configuration core against the emulated sensor (a real CorvSensorEmu
// process on a private device root): query steps, save and its failures,
// uploads. Each case gets its own image copy and its own work folder.
#include "ConfigContext.h"
#include "CorvTestSupport.h"
#include "SensorFileSystem.h"
#include "TestFiles.h"
#include "TextUtil.h"

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using corvtest::Exists;
using corvtest::ReadAll;
using corvtest::Replace;
using corvtest::WriteAll;

struct Identity {
    const char* image;
    std::vector<std::string> words; // emulator identity options
};

const Identity kRt20 = {"rt20",
                        {"--vendor", "8110", "--product", "8292", "--serial-number", "20417"}};
const Identity kSk40 = {"sk40",
                        {"--vendor", "1317", "--product", "13348", "--serial-number", "40123"}};
const Identity kRt60 = {"rt60",
                        {"--vendor", "8110", "--product", "8492", "--serial-number", "60002"}};
const Identity kNoPolicy = {"nopolicy",
                            {"--vendor", "8110", "--product", "8292", "--serial-number", "20418"}};

class SensorCase : public ::testing::Test {
protected:
    // Starts the emulator on a copy of the image; extra options follow the
    // identity words (faults, --name-nul).
    void StartSensor(const Identity& id, const std::vector<std::string>& extra = {},
                     const std::string& changeSettingsFrom = "",
                     const std::string& changeSettingsTo = "", bool copy = true) {
        if (copy) {
            image_ = root_.CopyImage(id.image);
        }
        if (!changeSettingsFrom.empty()) {
            const std::string path = image_ + "/config/FWIni.xml";
            WriteAll(path, Replace(ReadAll(path), changeSettingsFrom, changeSettingsTo));
        }
        std::vector<std::string> args = {"--usb", "s0", "--image", image_};
        args.insert(args.end(), id.words.begin(), id.words.end());
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), formArgs_.begin(), formArgs_.end());
        ASSERT_TRUE(emu_.Start(args)) << emu_.Error();
        work_ = root_.ScratchPath("work");
        ASSERT_EQ(mkdir(work_.c_str(), 0700), 0);
    }
    // A context whose temporary copies go to this case's own folder.
    ConfigContext Context() const {
        ConfigContext c;
        c.m_Work_Folder = Widen(work_);
        return c;
    }
    int Count(const std::string& needle) const {
        int n = 0;
        for (const std::string& line : emu_.Exchanges()) {
            n += line.find(needle) != std::string::npos;
        }
        return n;
    }
    std::string Settings() const { return ReadAll(image_ + "/config/FWIni.xml"); }
    std::string PolicyFolder() const { return image_ + "/config/policy"; }
    std::vector<std::string> WorkFiles() const {
        std::vector<std::string> names;
        std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(work_.c_str()), closedir);
        while (dirent* e = d ? readdir(d.get()) : nullptr) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                names.push_back(e->d_name);
            }
        }
        return names;
    }

    corvtest::DeviceRootScope root_;
    corvtest::Emulator emu_;
    std::string image_, work_;
    std::vector<std::string> formArgs_; // the sensor's --error-form, if given
};

// The cases that go through failures, once per error form of the sensor.
// Each ends the same in both forms; the emulator's log must show that the
// failures came in the form the case asked for.
class FailingSensorCase : public SensorCase,
                          public ::testing::WithParamInterface<corvtest::ErrorForm> {
protected:
    void SetUp() override { formArgs_ = corvtest::ErrorFormArgs(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Forms, FailingSensorCase, ::testing::ValuesIn(corvtest::kErrorForms),
                         [](const ::testing::TestParamInfo<corvtest::ErrorForm>& i) {
                             return std::string(corvtest::ErrorFormName(i.param));
                         });

// The settings document a save of the rt20 image with baud code 48 leaves.
const char kRt20Saved[] = "<?xml version=\"1.0\" ?>\r\n"
                          "<GeneralSettings>\r\n"
                          "    <Version>2.0</Version>\r\n"
                          "    <Device_Serial_Number>20417</Device_Serial_Number>\r\n"
                          "    <Hardware_Rev>5</Hardware_Rev>\r\n"
                          "    <Boresight_X>320</Boresight_X>\r\n"
                          "    <Boresight_Y>240</Boresight_Y>\r\n"
                          "    <Struct_Size>64</Struct_Size>\r\n"
                          "    <DPI>500</DPI>\r\n"
                          "    <Baud_Rate>48</Baud_Rate>\r\n"
                          "    <Flow_Control>0</Flow_Control>\r\n"
                          "    <COM2_Mode>0</COM2_Mode>\r\n"
                          "    <Override_Trigger>1</Override_Trigger>\r\n"
                          "    <Override_Heartbeat>0</Override_Heartbeat>\r\n"
                          "    <PD_Level>2</PD_Level>\r\n"
                          "    <Policy_Key>1</Policy_Key>\r\n"
                          "    <OEM_PartNumber>RT20-1100</OEM_PartNumber>\r\n"
                          "    <MFG_State>1</MFG_State>\r\n"
                          "    <BackupFileName>none</BackupFileName>\r\n"
                          "</GeneralSettings>\r\n";

SensorConfig SaveRecord(int baudCode, int extractor, int timeout) {
    SensorConfig c;
    std::memset(&c, 0, sizeof c);
    c.m_Baud_Code = baudCode;
    c.m_Extractor = static_cast<uint16_t>(extractor);
    c.m_Default_Timeout = static_cast<uint16_t>(timeout);
    return c;
}

struct SaveCase {
    Identity id;
    bool nameNul;
    const char* oldPolicy; // file name before the save
    const char* newPolicy; // file name the naming table gives
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.id.image << (c.nameNul ? " with --name-nul" : "");
}

class SaveEndToEnd : public SensorCase, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveEndToEnd, RewritesBothFilesAndRestarts) {
    const SaveCase& c = GetParam();
    std::vector<std::string> extra;
    if (c.nameNul) {
        extra.push_back("--name-nul");
    }
    StartSensor(c.id, extra);
    const std::string oldPolicy = ReadAll(PolicyFolder() + "/" + c.oldPolicy);

    ConfigContext context = Context();
    ASSERT_EQ(context.Save(SaveRecord(48, 1, 30)), 0) << Narrow(context.m_Message);
    EXPECT_STREQ(context.m_Config.m_Policy, c.newPolicy);

    const std::string settings = Settings();
    if (std::string(c.id.image) == "rt20") {
        EXPECT_EQ(settings, kRt20Saved);
    }
    EXPECT_NE(settings.find("    <Baud_Rate>48</Baud_Rate>\r\n"), std::string::npos);

    if (std::string(c.oldPolicy) != c.newPolicy) {
        EXPECT_FALSE(Exists(PolicyFolder() + "/" + c.oldPolicy)) << "old policy file removed";
    }
    const std::string policy = ReadAll(PolicyFolder() + "/" + c.newPolicy);
    EXPECT_NE(policy.find("<TemplateReturned>3</TemplateReturned>\r\n"), std::string::npos)
        << policy;
    EXPECT_NE(policy.find("<Opt_DefaultTimeout>30</Opt_DefaultTimeout>\r\n"), std::string::npos);
    EXPECT_EQ(policy.find("\r\r"), std::string::npos);
    EXPECT_EQ(oldPolicy.compare(0, 3, "\xEF\xBB\xBF") == 0,
              policy.compare(0, 3, "\xEF\xBB\xBF") == 0)
        << "byte-order mark kept as it was";

    EXPECT_EQ(Count("op=194"), 1) << "sensor restarted";
    EXPECT_TRUE(WorkFiles().empty()) << "temporary copies removed";
}

INSTANTIATE_TEST_SUITE_P(Images, SaveEndToEnd,
                         ::testing::Values(SaveCase{kRt20, false, "P5.xml", "P5.xml"},
                                           SaveCase{kSk40, true, "Active.xml", "V3P05.xml"},
                                           SaveCase{kRt60, false, "Default.xml", "P12.xml"}),
                         [](const ::testing::TestParamInfo<SaveCase>& i) {
                             return std::string(i.param.id.image) +
                                    (i.param.nameNul ? "_NameNul" : "");
                         });

// The policy file a save of the rt20 image with the extractor on and a
// timeout of 30 leaves.
const char kRt20SavedPolicy[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
                                "<XMLConfigSettings>\r\n"
                                "    <VersionInfo>\r\n"
                                "        <VersionNumber>2.3</VersionNumber>\r\n"
                                "        <SKU>RT20 100% std</SKU>\r\n"
                                "    </VersionInfo>\r\n"
                                "    <Policy>\r\n"
                                "        <PolicyNum>5</PolicyNum>\r\n"
                                "        <TemplateReturned>3</TemplateReturned>\r\n"
                                "        <BluePD>0</BluePD>\r\n"
                                "        <Opt_Security>2</Opt_Security>\r\n"
                                "    </Policy>\r\n"
                                "    <FWConfig>\r\n"
                                "        <Opt_DefaultTimeout>30</Opt_DefaultTimeout>\r\n"
                                "        <Opt_LED>1</Opt_LED>\r\n"
                                "    </FWConfig>\r\n"
                                "</XMLConfigSettings>\r\n";

// Every file of the image with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& image) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(image)) {
        if (e.is_regular_file()) {
            files[e.path().string().substr(image.size())] = ReadAll(e.path().string());
        }
    }
    return files;
}

// The board revision and the SKU a query reads.
std::pair<std::string, std::string> QueriedTexts(ConfigContext context) {
    int rc = context.Identify();
    if (rc == 0) {
        rc = context.ReadSettings();
    }
    if (rc == 0) {
        rc = context.ReadPolicy();
    }
    EXPECT_EQ(rc, 0) << Narrow(context.m_Message);
    return {context.m_Config.m_Board_Rev, context.m_Config.m_SKU};
}

// A document on the sensor whose untouched texts hold bytes that are not
// plain ASCII, saved end to end. The edits change the file in the image and,
// alike, the file the save is expected to leave (kRt20Saved, kRt20SavedPolicy).
struct OddBytesCase {
    const char* id;
    bool policy; // the edits are in P5.xml, else in FWIni.xml
    std::vector<std::pair<std::string, std::string>> edits;
    // nullptr: carried (both uploaded files hold exactly the bytes expected,
    // and a query afterwards reads the same board revision and SKU); else
    // refused with this message, not one file of the sensor changed.
    const char* refusal;
    // Edits of the file in the image alone, and of the expected file alone.
    std::vector<std::pair<std::string, std::string>> sourceEdits = {};
    std::vector<std::pair<std::string, std::string>> savedEdits = {};
};

void PrintTo(const OddBytesCase& c, std::ostream* os) {
    *os << c.id;
}

const std::string kPart = "RT20-1100";
const std::string kSku = "RT20 100% std";
const std::string kDeclaration = "<?xml version=\"1.0\" ?>";
const std::string kLatin1Declaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>";
const char kSettingsRefused[] = "Error Generating FWIni.xml! IniFileParser returned: ";
const char kPolicyRefused[] = "Writing Temporary Policy File Failed\r\n";
const std::string kVersionCut = std::string(254, '2') + "\xC3\xA9";

const OddBytesCase kOddBytes[] = {
    // Settings document, read as UTF-8 (a declaration without encoding).
    // TinyXML takes a Latin-1 e-acute with the two bytes after it as one
    // character and gives them back alike.
    {"SettingsUtf8LatinInside",
     false,
     {{kPart, "RT\xE9"
              "20-1100"}},
     nullptr},
    {"SettingsUtf8LoneContinuationBytes",
     false,
     {{kPart, "RT20\x80-1100"}, {"<BackupFileName>none<", "<BackupFileName>r\x80\xBF.bin<"}},
     nullptr},
    {"SettingsUtf8Multibyte",
     false,
     {{kPart, kPart + " \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}},
     nullptr},
    // The character swallows "&am": read back, the text would grow an "amp;".
    {"SettingsUtf8LatinBeforeReference",
     false,
     {{kPart, "RT20-\xE9&amp;1100"}},
     "m_OEM_PartNumber would not read back unchanged"},
    // Cut at the 255 bytes of its field, the version ends in a lead byte.
    {"SettingsUtf8LeadByteCutAtFieldEnd",
     false,
     {{"<Version>2.0<", "<Version>" + kVersionCut + "<"}},
     "m_Version would not read back unchanged"},
    // Without a declaration TinyXML reads byte for byte; the generated
    // document has its version-only declaration and is read as UTF-8. An
    // e-acute inside a text comes back alike; at the end of one it would
    // take the end tag along.
    {"SettingsUndeclaredLatinInside",
     false,
     {{kPart, "RT\xE9"
              "20-1100"}},
     nullptr,
     {{kDeclaration + "\n", ""}}},
    {"SettingsUndeclaredLatinAtEnd",
     false,
     {{kPart, "RT20-110\xE9"}},
     "m_OEM_PartNumber would not read back unchanged",
     {{kDeclaration + "\n", ""}}},
    // Read byte for byte under its declared single-byte encoding, declared again.
    {"SettingsLatin1",
     false,
     {{kDeclaration, kLatin1Declaration},
      {kPart, "RT20-110\xE9"},
      {"<BackupFileName>none<", "<BackupFileName>r\xE9serve.bin<"}},
     nullptr},
    // Policy, read as UTF-8 (declared so).
    {"PolicyUtf8LatinInside", true, {{kSku, "RT20 caf\xE9 std"}}, nullptr},
    {"PolicyUtf8LoneContinuationByte", true, {{kSku, "RT20\x80 100% std"}}, nullptr},
    {"PolicyUtf8Multibyte", true, {{kSku, "RT20 \xC3\xA9\xE2\x82\xAC std"}}, nullptr},
    {"PolicyUtf8LatinBeforeReference",
     true,
     {{kSku, "RT20 \xE9&amp; std"}},
     "XMLConfigSettings/VersionInfo/SKU would not read back unchanged"},
    // Read, the lead byte takes the control byte along; printed, the control
    // byte is a reference, which the lead byte would then swallow.
    {"PolicyUtf8LeadByteBeforeControlByte",
     true,
     {{"<Opt_LED>", "<Opt_LED mode=\"\xC3\x01\">"}},
     "XMLConfigSettings/FWConfig/Opt_LED@mode would not read back unchanged"},
    // Without a declaration the policy is read byte for byte and saved
    // without one: an e-acute at the end of a text comes back alike. (The
    // image has LF line ends, the saved file CR LF.)
    {"PolicyUndeclaredLatinAtEnd",
     true,
     {{kSku, kSku + "\xE9"}},
     nullptr,
     {{"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n", ""}},
     {{"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n", ""}}},
    {"PolicyLatin1",
     true,
     {{"encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\""},
      {kSku, kSku + "\xE9"},
      {"<Opt_LED>", "<Opt_LED mode=\"\xE9&amp;x\">"}},
     nullptr},
};

class OddBytesSave : public SensorCase, public ::testing::WithParamInterface<OddBytesCase> {};

TEST_P(OddBytesSave, CarriedByteForByteOrRefusedWithNothingChanged) {
    const OddBytesCase& c = GetParam();
    image_ = root_.CopyImage(kRt20.image);
    const std::string edited = image_ + (c.policy ? "/config/policy/P5.xml" : "/config/FWIni.xml");
    std::string source = ReadAll(edited);
    std::string settings = kRt20Saved;
    std::string policy = kRt20SavedPolicy;
    for (const auto& e : c.edits) {
        source = Replace(source, e.first, e.second);
        std::string& saved = c.policy ? policy : settings;
        saved = Replace(saved, e.first, e.second);
    }
    for (const auto& e : c.sourceEdits) {
        source = Replace(source, e.first, e.second);
    }
    for (const auto& e : c.savedEdits) {
        std::string& saved = c.policy ? policy : settings;
        saved = Replace(saved, e.first, e.second);
    }
    WriteAll(edited, source);
    StartSensor(kRt20, {}, "", "", /*copy=*/false);
    const std::map<std::string, std::string> before = Snapshot(image_);
    const auto queried = QueriedTexts(Context());

    ConfigContext context = Context();
    const int rc = context.Save(SaveRecord(48, 1, 30));
    EXPECT_TRUE(WorkFiles().empty()) << "temporary copies removed";
    if (c.refusal) {
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(Narrow(context.m_Message),
                  std::string(c.policy ? kPolicyRefused : kSettingsRefused) + c.refusal);
        EXPECT_EQ(Snapshot(image_), before) << "no file of the sensor changed";
        EXPECT_EQ(Count("op=177") + Count("op=181") + Count("op=194"), 0)
            << "nothing written or deleted, no restart";
        return;
    }
    ASSERT_EQ(rc, 0) << Narrow(context.m_Message);
    EXPECT_EQ(Settings(), settings);
    EXPECT_EQ(ReadAll(PolicyFolder() + "/P5.xml"), policy);
    EXPECT_EQ(QueriedTexts(Context()), queried) << "read back as before the save";
}

INSTANTIATE_TEST_SUITE_P(Documents, OddBytesSave, ::testing::ValuesIn(kOddBytes),
                         [](const ::testing::TestParamInfo<OddBytesCase>& i) {
                             return std::string(i.param.id);
                         });

TEST_F(SensorCase, StylesheetPolicyIsWrittenBackWithTheFixedLine) {
    StartSensor(kRt60);
    ConfigContext context = Context();
    ASSERT_EQ(context.Identify(), 0);
    ASSERT_EQ(context.ReadSettings(), 0);
    context.m_Config.m_Default_Timeout = 7;
    ASSERT_EQ(context.RewritePolicy(), 0) << Narrow(context.m_Message);
    const std::string policy = ReadAll(PolicyFolder() + "/P12.xml");
    EXPECT_EQ(policy.substr(0, policy.find("<XMLConfigSettings>")),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
              "<?xml-stylesheet type=\"text/xsl\" href=\"TMFGTraveler.xsl\"?>\r\n");
    EXPECT_EQ(Count("op=194"), 0) << "a policy rewrite alone does not restart";
}

TEST_F(SensorCase, DpiOutOfRangeChangesNothing) {
    StartSensor(kRt20, {}, "<DPI>500</DPI>", "<DPI>800</DPI>");
    const std::string settingsBefore = Settings();
    const std::string policyBefore = ReadAll(PolicyFolder() + "/P5.xml");

    ConfigContext context = Context();
    EXPECT_EQ(context.Save(SaveRecord(48, 1, 30)), -1);
    EXPECT_EQ(Narrow(context.m_Message),
              "Error Generating FWIni.xml! IniFileParser returned: m_DPI is invalid: 800");
    EXPECT_EQ(Settings(), settingsBefore);
    EXPECT_EQ(ReadAll(PolicyFolder() + "/P5.xml"), policyBefore);
    EXPECT_EQ(Count("op=177") + Count("op=181") + Count("op=194"), 0);
}

// The policy is read and rewritten into its local copy before the settings
// document is uploaded, so a policy that cannot be found stops the save with
// the sensor as it was.
TEST_P(FailingSensorCase, NoPolicyFileFailsWithNothingChanged) {
    StartSensor(kNoPolicy);
    const std::string settingsBefore = Settings();
    ConfigContext context = Context();
    EXPECT_EQ(context.Save(SaveRecord(48, 0, 0)), -1);
    EXPECT_EQ(Narrow(context.m_Message), "File Not Found!");
    EXPECT_EQ(Settings(), settingsBefore);
    EXPECT_TRUE(Exists(PolicyFolder() + "/P5.bak"));
    EXPECT_EQ(Count("op=177") + Count("op=181") + Count("op=194"), 0)
        << "nothing written or deleted, no restart";
    EXPECT_TRUE(WorkFiles().empty()) << "the settings document's temporary file removed";

    ConfigContext alone = Context();
    EXPECT_EQ(alone.DeletePolicyFile(), 0) << "deleting alone finds nothing to delete";
    EXPECT_TRUE(Exists(PolicyFolder() + "/P5.bak"));
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu_, GetParam())) << "the listings' ends";
}

TEST_P(FailingSensorCase, PolicyUploadFailureKeepsTheLocalCopy) {
    // Every write is refused: only the policy rewrite runs here, so the
    // refusal hits its upload after the old file was deleted.
    StartSensor(kRt20, {"--error", "177:143"});
    ConfigContext context = Context();
    ASSERT_EQ(context.Identify(), 0);
    ASSERT_EQ(context.ReadSettings(), 0);
    context.m_Config.m_Extractor = 1;
    context.m_Config.m_Default_Timeout = 99;
    EXPECT_EQ(context.RewritePolicy(), -1);
    const std::string copy = work_ + "/Unit_20417_Policy.xml";
    EXPECT_EQ(Narrow(context.m_Message), "File Upload Failed for file " + copy);
    const std::string kept = ReadAll(copy);
    EXPECT_NE(kept.find("<Opt_DefaultTimeout>99</Opt_DefaultTimeout>\r\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the kept copy is readable by its owner only";
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu_, GetParam())) << "the refused write";
}

TEST_P(FailingSensorCase, SettingsUploadFailureLeavesNoTemporaryFile) {
    StartSensor(kRt20, {"--error", "177:143"});
    const std::string before = Settings();
    ConfigContext context = Context();
    EXPECT_EQ(context.Save(SaveRecord(4, 0, 0)), -1);
    EXPECT_EQ(Narrow(context.m_Message),
              "FWIni.xml File Upload Failed.\nThe sensor was left as it was.");
    EXPECT_EQ(Settings(), before);
    EXPECT_TRUE(WorkFiles().empty());
    EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu_, GetParam())) << "the refused write";
}

TEST_P(FailingSensorCase, QueryStepFailuresNameTheCall) {
    struct Case {
        std::vector<std::string> fault;
        const char* message;
    };
    const Case cases[] = {
        {{"--error", "73:139"},
         "Communication Error! Call to Tarn_Get_Config returned GEN_ERROR_COMM_TIMEOUT"},
        {{"--error", "176:144"},
         "Communication Error! Call to Tarn_File_Read returned Unknown error code: 144"},
        {{"--error", "178:140"},
         "Communication Error! Call to Tarn_File_CD returned Unknown error code: 140"},
        {{"--error", "182:142"},
         "Communication Error! Call to Tarn_File_Dir_FindFirst returned Unknown error code: 142"},
        // The listing ends before a ".xml" name came.
        {{"--error", "183:142"}, "File Not Found!"},
        // A listing that breaks off for another reason names its call.
        {{"--error", "183:144"},
         "Communication Error! Call to Tarn_File_Dir_FindNext returned Unknown error code: 144"},
    };
    for (const Case& c : cases) {
        corvtest::DeviceRootScope root;
        corvtest::Emulator emu;
        std::vector<std::string> args = {"--usb", "s0", "--image", root.CopyImage("rt20")};
        args.insert(args.end(), kRt20.words.begin(), kRt20.words.end());
        args.insert(args.end(), c.fault.begin(), c.fault.end());
        args.insert(args.end(), formArgs_.begin(), formArgs_.end());
        ASSERT_TRUE(emu.Start(args)) << emu.Error();
        ConfigContext context;
        context.m_Work_Folder = Widen(root.Scratch());
        int rc = context.Identify();
        if (rc == 0) {
            rc = context.ReadSettings();
        }
        if (rc == 0) {
            rc = context.ReadPolicy();
        }
        EXPECT_NE(rc, 0) << c.message;
        EXPECT_EQ(Narrow(context.m_Message), c.message);
        EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam())) << c.message;
    }
}

// The messages of the settings and policy steps, one emulated sensor per
// row: a fault rule, an edited file in the image, or no work folder.
TEST_P(FailingSensorCase, FailureMessages) {
    enum Step { Query, RewritePolicy, Save };
    struct Case {
        const char* name;
        Identity id;
        const char* error; // --error rule, "" for none
        bool workFolder;
        const char *file, *from, *to; // edit in the image copy (file "": none)
        Step step;
        int result;
        const char* message; // "%W" stands for the work folder
        const char* policy;  // m_Policy afterwards
    };
    const char kPolicyFile[] = "config/policy/P5.xml";
    const char kFwConfig[] = "    <FWConfig>\n        <Opt_DefaultTimeout>0</Opt_DefaultTimeout>\n"
                             "        <Opt_LED>1</Opt_LED>\n    </FWConfig>\n";
    const Case cases[] = {
        {"SK40 with BluePD 0", kSk40, "", true, "config/policy/Active.xml", "<BluePD>1<",
         "<BluePD>0<", Query, 0, "", "V1P05"},
        {"VersionNumber without text", kRt20, "", true, kPolicyFile, ">2.3<", "><", Query, -1,
         "Error Reading Policy File (%W/Unit_20417_Policy.xml)!", ""},
        {"no FWConfig", kRt20, "", true, kPolicyFile, kFwConfig, "", RewritePolicy, -1,
         "Error setting default timeout!", ""},
        {"old policy cannot be deleted", kRt20, "181:141", true, "", "", "", RewritePolicy, -1,
         "Removing Existing Policy File Failed\r\n", "P5.xml"},
        // The serial number read first fails and stays 0.
        {"serial read fails", kRt20, "176:144:1", true, "", "", "", Save, -1,
         "Invalid FWIni.xml string returned from IniFileParser\n"
         "Invalid Device Serial Number value: 20417 (Should be: 0)",
         ""},
        {"no work folder for the policy copy", kRt20, "", false, "", "", "", Query, -1,
         "Communicaton Error! Could Not Write File: %W/Unit_20417_Policy.xml\n", ""},
        {"no work folder for the settings", kRt20, "", false, "", "", "", Save, -1,
         "Cannot open temp FWIni.xml file at: %W/FWIni.xml", ""},
    };
    for (const Case& c : cases) {
        corvtest::DeviceRootScope root;
        corvtest::Emulator emu;
        const std::string image = root.CopyImage(c.id.image);
        if (*c.file) {
            const std::string path = image + "/" + c.file;
            std::string text = ReadAll(path);
            const size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.name;
            WriteAll(path, text.replace(at, std::strlen(c.from), c.to));
        }
        std::vector<std::string> args = {"--usb", "s0", "--image", image};
        args.insert(args.end(), c.id.words.begin(), c.id.words.end());
        if (*c.error) {
            args.insert(args.end(), {"--error", c.error});
        }
        args.insert(args.end(), formArgs_.begin(), formArgs_.end());
        ASSERT_TRUE(emu.Start(args)) << emu.Error();
        const std::string work = root.ScratchPath("work");
        if (c.workFolder) {
            ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
        }
        const std::string settingsBefore = ReadAll(image + "/config/FWIni.xml");
        ConfigContext context;
        context.m_Work_Folder = Widen(work);
        int rc = 0;
        if (c.step == Save) {
            rc = context.Save(SaveRecord(48, 1, 30));
            EXPECT_EQ(ReadAll(image + "/config/FWIni.xml"), settingsBefore) << c.name;
        } else {
            rc = context.Identify();
            if (rc == 0) {
                rc = context.ReadSettings();
            }
            if (rc == 0) {
                rc = c.step == Query ? context.ReadPolicy() : context.RewritePolicy();
            }
        }
        std::string message = c.message;
        const size_t w = message.find("%W");
        if (w != std::string::npos) {
            message.replace(w, 2, work);
        }
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_EQ(Narrow(context.m_Message), message) << c.name;
        EXPECT_STREQ(context.m_Config.m_Policy, c.policy) << c.name;
        EXPECT_TRUE(corvtest::FailuresAnsweredIn(emu, GetParam(), *c.error != '\0')) << c.name;
    }
}

TEST(ConfigNoSensor, OpenFailureIsReported) {
    corvtest::DeviceRootScope root;
    ConfigContext context;
    EXPECT_EQ(context.Identify(), 162);
    EXPECT_EQ(Narrow(context.m_Message),
              "Communication Error! Call to Tarn_Open returned Unknown error code: 162");
    SensorFileSystem files;
    EXPECT_FALSE(files.UploadFile("/nonexistent", "A:/x"));
    EXPECT_STREQ(files.m_Message,
                 "Communication Error! Call to Tarn_Open returned GEN_ERROR_DEVICE_NOT_FOUND\r\n"
                 "*** Need to update for new error codes ***");
}

TEST_F(SensorCase, UploadFileLimits) {
    StartSensor(kRt20);
    struct Case {
        const char* name;
        size_t size; // local file size; SIZE_MAX = no local file
        std::string sensorPath;
        const char* message; // "" = success
    };
    const std::string longName = "A:/" + std::string(61, 'n'); // 64 + NUL = 65 bytes
    const std::string missing = work_ + "/missing.bin";
    const std::string tooLarge =
        "File too large to upload: " + work_ + "/f4 (more than 1048576 bytes)";
    const std::string notOpened = "Error opening file: " + missing;
    const Case cases[] = {
        {"f1", 0, "A:/empty.bin", ""},
        {"f2", 1048576, "A:/max.bin", ""},
        {"f3", 10, longName,
         "Communication Error! Call to Tarn_File_Write returned GEN_ERROR_INVALID_SIZE\r\n"
         "*** Need to update for new error codes ***"},
        {"f4", 1048577, "A:/big.bin", tooLarge.c_str()},
        {"missing.bin", SIZE_MAX, "A:/none.bin", notOpened.c_str()},
    };
    for (const Case& c : cases) {
        const std::string local = work_ + "/" + c.name;
        std::string data;
        if (c.size != SIZE_MAX) {
            data.resize(c.size);
            for (size_t i = 0; i < c.size; ++i) {
                data[i] = static_cast<char>(i * 7 + 3);
            }
            WriteAll(local, data);
        }
        const int writesBefore = Count("op=177");
        SensorFileSystem files;
        const bool ok = files.UploadFile(local.c_str(), c.sensorPath.c_str());
        EXPECT_EQ(ok, *c.message == '\0') << c.name;
        EXPECT_STREQ(files.m_Message, c.message) << c.name;
        if (ok) {
            EXPECT_EQ(ReadAll(image_ + "/" + c.sensorPath.substr(3)), data) << c.name;
        } else {
            EXPECT_EQ(Count("op=177"), writesBefore) << c.name << ": nothing sent";
        }
        if (c.size != SIZE_MAX) {
            EXPECT_EQ(ReadAll(local), data) << "the local file is never changed";
        }
    }
}

} // namespace
