// A save that fails once it has begun to write, against the emulated sensor:
// which write or deletion fails (refused, or done and reported failed) and
// what the sensor and the work folder are left with, read back byte for byte
// from the emulator's image folder.
#include "ConfigContext.h"
#include "CorvTestSupport.h"
#include "TestFiles.h"
#include "TextUtil.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using corvtest::ReadAll;
using corvtest::ReadTree;

const std::vector<std::string> kRt20 = {"--vendor",        "8110", "--product", "8292",
                                        "--serial-number", "20417"};
const std::vector<std::string> kSk40 = {"--vendor",        "1317", "--product", "13348",
                                        "--serial-number", "40123"};

// The record that every save here starts from. Zeroing it first gives the fields not set below a
// known value; this needs SensorConfig to stay a plain struct, since memset over members such as
// std::string would be undefined.
SensorConfig SaveRecord() {
    SensorConfig c;
    std::memset(&c, 0, sizeof c);
    c.m_Baud_Code = 48;
    c.m_Extractor = 1;
    c.m_Default_Timeout = 30;
    return c;
}

// Replaces every %W, as a message can name the work folder more than once: the line on a kept
// policy does so twice, for the copy and for the command.
std::string Expand(std::string text, const std::string& work) {
    for (size_t at = text.find("%W"); at != std::string::npos; at = text.find("%W", at)) {
        text.replace(at, 2, work);
    }
    return text;
}

struct FailureCase {
    const char* name;
    const char* image;
    const std::vector<std::string>* identity;
    // Emulator options that say which operation fails. They go last on its command line, which
    // lets the repair step cut them off again by their count.
    std::vector<std::string> faults;
    std::string message; // %W: the work folder; "" for the rt20 rows that keep copies
    // Sensor files (under config/) that end otherwise than they were:
    // "-" for gone, else the local copy's name whose bytes they hold.
    std::map<std::string, std::string> changed;
    // Files kept in the work folder, each holding the bytes of the sensor
    // file named as it was before the save.
    std::map<std::string, std::string> kept;
};

const char kLeft[] = "\nThe sensor was left as it was.";
const char kPolicyUpload[] = "File Upload Failed for file %W/Unit_20417_Policy.xml";
// Says "may be missing", unlike the settings text below, because the old policy is deleted before
// the new one is written. The settings document is written over and so is still there in some
// form. The compare is exact, so both texts must follow the wording of the program.
const char kRt20PolicyKept[] =
    "A:/config/policy/P5.xml could not be put back: it may be missing or hold the new policy "
    "or part of it. Its bytes as read are kept in %W/Unit_20417_Sensor_P5.xml; put them back "
    "with: CorvCtl put %W/Unit_20417_Sensor_P5.xml A:/config/policy/P5.xml";
const char kRt20SettingsKept[] =
    "A:/config/FWIni.xml could not be put back: it may hold the new settings document or part "
    "of it. Its bytes as read are kept in %W/Unit_20417_Sensor_FWIni.xml; put them back with: "
    "CorvCtl put %W/Unit_20417_Sensor_FWIni.xml A:/config/FWIni.xml";

// Writes of a save: the settings document first, then the policy; then the
// putting back: the policy, then the settings document.
const FailureCase kCases[] = {
    {"settings write refused",
     "rt20",
     &kRt20,
     {"--error", "177:143:1"},
     "FWIni.xml File Upload Failed.\nThe sensor was left as it was.",
     {},
     {}},
    {"settings written, reported failed",
     "rt20",
     &kRt20,
     {"--fail-done", "177:143:1"},
     "FWIni.xml File Upload Failed.\nThe sensor was left as it was.",
     {},
     {}},
    {"policy deletion refused",
     "rt20",
     &kRt20,
     {"--error", "181:141"},
     "Removing Existing Policy File Failed\r\nThe sensor was left as it was.",
     {},
     {}},
    {"policy deleted, reported failed",
     "rt20",
     &kRt20,
     {"--fail-done", "181:141"},
     "Removing Existing Policy File Failed\r\nThe sensor was left as it was.",
     {},
     {}},
    {"policy write refused after the deletion",
     "rt20",
     &kRt20,
     {"--error", "177:143:1:1"},
     std::string(kPolicyUpload) + kLeft,
     {},
     {}},
    {"renamed policy written, reported failed",
     "sk40",
     &kSk40,
     {"--fail-done", "177:143:1:1"},
     "File Upload Failed for file %W/Unit_40123_Policy.xml\nThe sensor was left as it was.",
     {},
     {}},
    {"every write after the first refused",
     "rt20",
     &kRt20,
     {"--error", "177:143:all:1"},
     "",
     {{"config/policy/P5.xml", "-"}, {"config/FWIni.xml", "new"}},
     {{"Unit_20417_Sensor_P5.xml", "config/policy/P5.xml"},
      {"Unit_20417_Sensor_FWIni.xml", "config/FWIni.xml"}}},
    {"the policy cannot be put back, the settings can",
     "rt20",
     &kRt20,
     {"--error", "177:143:2:1"},
     "",
     {{"config/policy/P5.xml", "-"}},
     {{"Unit_20417_Sensor_P5.xml", "config/policy/P5.xml"}}},
    {"the renamed policy cannot be removed",
     "sk40",
     &kSk40,
     {"--fail-done", "177:143:1:1", "--error", "181:141:all:1"},
     "File Upload Failed for file %W/Unit_40123_Policy.xml\n"
     "The sensor could not be put back as it was:\n"
     "A:/config/policy/Active.xml is as it was.\n"
     "A:/config/policy/V3P05.xml, the new policy, could not be removed; remove it with: "
     "CorvCtl rm A:/config/policy/V3P05.xml\n"
     "A:/config/FWIni.xml is as it was.",
     {{"config/policy/V3P05.xml", "new"}},
     {}},
};

// Builds the message for rows that leave it empty, in the order of putting back: policy first,
// then settings. Two kept files mean that the settings could not be restored either; with one, the
// message ends by saying FWIni.xml is as it was.
std::string MessageOf(const FailureCase& c) {
    if (!c.message.empty()) {
        return c.message;
    }
    std::string m = std::string(kPolicyUpload) + "\nThe sensor could not be put back as it was:\n" +
                    kRt20PolicyKept + "\n";
    return m + (c.kept.size() == 2 ? kRt20SettingsKept : "A:/config/FWIni.xml is as it was.");
}

TEST(SaveFailure, TheSensorIsPutBackOrTheMessageSaysHowItWasLeft) {
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Declared before the emulator, so it is destroyed after it and the folders outlast the
        // process that uses them.
        corvtest::DeviceRootScope root;
        corvtest::Emulator emu;
        const std::string image = root.CopyImage(c.image);
        std::vector<std::string> args = corvtest::UsbSensorArgs(0);
        args.insert(args.end(), {"--image", image});
        args.insert(args.end(), c.identity->begin(), c.identity->end());
        // The faults must be added last; the repair step below relies on that when it shortens
        // args.
        args.insert(args.end(), c.faults.begin(), c.faults.end());
        ASSERT_TRUE(emu.Start(args)) << emu.Error();
        const std::string work = root.ScratchPath("work");
        ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
        // Read after the emulator has started and before the save, so this is the state that the
        // checks on the image, the kept copies and the repair refer to.
        const std::map<std::string, std::string> before = ReadTree(image);

        ConfigContext context;
        context.m_Work_Folder = Widen(work);
        EXPECT_NE(context.Save(SaveRecord()), 0);
        EXPECT_EQ(Narrow(context.m_Message), Expand(MessageOf(c), work));

        // Begins as the old state and takes on just the changes the row lists, so the compare of
        // whole maps also catches a file that was added, lost or altered without being listed.
        std::map<std::string, std::string> expected = before;
        std::map<std::string, std::string> after = ReadTree(image);
        for (const auto& change : c.changed) {
            if (change.second == "-") {
                expected.erase(change.first);
            } else {
                // A new document: whatever the save wrote, but not the old one.
                ASSERT_TRUE(after.count(change.first)) << change.first;
                // A file that was not there before, such as V3P05.xml, is compared with an empty
                // string and so must at least hold something.
                EXPECT_NE(after[change.first],
                          before.count(change.first) ? before.at(change.first) : std::string())
                    << change.first;
                // The test does not know the new document's bytes, so it takes over what the save
                // wrote after checking that it is not the old content.
                expected[change.first] = after[change.first];
            }
        }
        EXPECT_EQ(after, expected) << "the sensor's files";
        if (c.changed.empty()) {
            EXPECT_EQ(after, before) << "the sensor as it was, byte for byte";
        }
        std::map<std::string, std::string> keptExpected;
        for (const auto& k : c.kept) {
            // The copy must hold the sensor file's bytes from before the save, not those of the
            // new document.
            keptExpected[k.first] = before.at(k.second);
        }
        // The compare covers the whole folder, so the Unit_..._Policy.xml made for the upload must
        // be gone too, and rows that keep nothing must leave the folder empty.
        EXPECT_EQ(ReadTree(work), keptExpected) << "the work folder";
        for (const auto& k : c.kept) {
            struct stat st {};
            ASSERT_EQ(stat((work + "/" + k.first).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << k.first << ": its owner's only";
        }
        int resets = 0;
        for (const std::string& line : emu.Exchanges()) {
            // The comparison yields 0 or 1, so this counts the logged exchanges that contain
            // op=194.
            resets += line.find("op=194") != std::string::npos;
        }
        EXPECT_EQ(resets, 0) << "a failed save does not restart the sensor";
        // Stopped here because a second emulator is about to serve the same image folder.
        emu.Stop();

        if (c.kept.empty()) {
            continue;
        }
        // The repair the message names, with the sensor writing again.
        corvtest::Emulator repaired;
        // Cuts the faults off the end, leaving the same sensor and image with nothing made to
        // fail.
        args.resize(args.size() - c.faults.size());
        ASSERT_TRUE(repaired.Start(args)) << repaired.Error();
        for (const auto& k : c.kept) {
            // The table names files relative to the image folder; "A:/" in front gives the
            // sensor's own path, such as A:/config/policy/P5.xml.
            const std::string sensorPath = "A:/" + k.second;
            const corvtest::RunResult put = corvtest::RunProgram(
                corvtest::BinPath("CorvCtl"), {"put", work + "/" + k.first, sensorPath});
            EXPECT_EQ(put.exitCode, 0) << put.out << put.err;
        }
        EXPECT_EQ(ReadTree(image), before) << "repaired as the message says";
    }
}

// The repair commands are for pasting into a shell: with a work folder whose
// name a shell would split or unquote, each runs as printed and puts the
// sensor back.
TEST(SaveFailure, TheRepairCommandsRunAsPrintedInAShell) {
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    const std::string image = root.CopyImage("rt20");
    std::vector<std::string> args = corvtest::UsbSensorArgs(0);
    args.insert(args.end(), {"--image", image});
    args.insert(args.end(), kRt20.begin(), kRt20.end());
    std::vector<std::string> faulty = args;
    // Refuses both attempts to put a file back, so that the message holds two commands to run.
    faulty.insert(faulty.end(), {"--error", "177:143:all:1"});
    ASSERT_TRUE(emu.Start(faulty)) << emu.Error();
    // Spaces would split the path into several words, the quotes would be stripped and $HOME would
    // be expanded, unless the printed command quotes the path for the shell.
    const std::string work = root.ScratchPath("work dir 'x' $HOME");
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    const std::map<std::string, std::string> before = ReadTree(image);
    ConfigContext context;
    context.m_Work_Folder = Widen(work);
    EXPECT_NE(context.Save(SaveRecord()), 0);
    emu.Stop();

    corvtest::Emulator repaired;
    ASSERT_TRUE(repaired.Start(args)) << repaired.Error();
    const std::string message = Narrow(context.m_Message);
    const std::string lead = "put them back with: ";
    std::string bin = corvtest::BinPath("CorvCtl");
    // Leaves the folder that holds CorvCtl, for use in PATH.
    bin.resize(bin.rfind('/'));
    int commands = 0;
    for (size_t at = message.find(lead); at != std::string::npos; at = message.find(lead, at)) {
        at += lead.size();
        // The command runs to the end of its line. If no line break follows, find gives npos and
        // the count becomes very large, which substr cuts down to the rest of the message.
        const std::string command = message.substr(at, message.find('\n', at) - at);
        const corvtest::RunResult run =
            corvtest::RunProgram("/bin/sh", {"-c", "PATH=\"$1:$PATH\"; " + command, "sh", bin});
        EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.out << run.err;
        ++commands;
    }
    // Without this check a change in the message's wording could leave the loop with nothing to
    // run; two commands are expected, one for the policy and one for the settings.
    EXPECT_EQ(commands, 2) << message;
    EXPECT_EQ(ReadTree(image), before) << "repaired by the printed commands";
}

} // namespace
