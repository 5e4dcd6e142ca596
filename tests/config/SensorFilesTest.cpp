// Sensor file reads and folder listings against the emulated sensor: where
// each stops and what it says about the stop, the ground the policy search,
// the backup walk and CorvCtl build their own rules on.
#include "SensorFiles.h"
#include "CorvTestSupport.h"
#include "SensorConnection.h"
#include "TestFiles.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kRt20 = {"--vendor",        "8110", "--product", "8292",
                                        "--serial-number", "20417"};

// One emulated rt20 sensor with the given extra options.
struct Sensor {
    explicit Sensor(const std::vector<std::string>& extra) {
        image = root.CopyImage("rt20");
        std::vector<std::string> args = {"--usb", "s0", "--image", image};
        args.insert(args.end(), kRt20.begin(), kRt20.end());
        args.insert(args.end(), extra.begin(), extra.end());
        started = emu.Start(args);
    }
    int Count(const std::string& needle) const {
        int n = 0;
        for (const std::string& line : emu.Exchanges()) {
            n += line.find(needle) != std::string::npos;
        }
        return n;
    }
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    std::string image;
    bool started = false;
};

std::string CallOf(const SensorStep& step) {
    return step.call ? step.call : "";
}

TEST(SensorListing, SaysWhereAndWhyItStopped) {
    struct Case {
        const char* what;
        std::vector<std::string> sensor;
        const char* folder;
        std::vector<std::string> names; // listed, in order
        bool ended;                     // the sensor's own end of the listing
        const char* call;               // the call that answered non-zero
        int status;                     // its status; 0: any non-zero
    };
    const Case cases[] = {
        {"a whole listing",
         {},
         "A:/config/policy",
         {".", "..", "Notes.txt", "P5.xml"},
         true,
         "Tarn_File_Dir_FindNext",
         kEndOfListing},
        {"an empty listing",
         {"--error", "182:142"},
         "A:/config/policy",
         {},
         true,
         "Tarn_File_Dir_FindFirst",
         kEndOfListing},
        {"a folder that is not there", {}, "A:/config/none", {}, false, "Tarn_File_CD", 0},
        // The end-of-listing status from the change of folder is a failure.
        {"a change of folder answered 142",
         {"--error", "178:142"},
         "A:/config/policy",
         {},
         false,
         "Tarn_File_CD",
         kEndOfListing},
        {"a listing broken off",
         {"--error", "183:144"},
         "A:/config/policy",
         {"."},
         false,
         "Tarn_File_Dir_FindNext",
         144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sensor sensor(c.sensor);
        ASSERT_TRUE(sensor.started) << sensor.emu.Error();
        SensorConnection connection;
        ASSERT_TRUE(connection.Open().Ok());
        SensorListing listing(connection.Record(), c.folder);
        std::vector<std::string> names;
        while (listing.Next()) {
            names.emplace_back(listing.NameBytes(),
                               strnlen(listing.NameBytes(), listing.NameLength()));
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(listing.Count(), c.names.size());
        EXPECT_FALSE(listing.Next()) << "a stopped listing stays stopped";
        EXPECT_FALSE(listing.CutOff());
        EXPECT_EQ(listing.Ended(), c.ended);
        EXPECT_FALSE(listing.Stop().Ok());
        EXPECT_EQ(CallOf(listing.Stop()), c.call);
        if (c.status != 0) {
            EXPECT_EQ(listing.Stop().status, c.status);
        } else {
            EXPECT_NE(listing.Stop().status, GEN_OK);
        }
    }
}

TEST(SensorFileRead, ReadsWholeOrNamesTheFailedCall) {
    Sensor sensor({});
    ASSERT_TRUE(sensor.started) << sensor.emu.Error();
    const std::string settings = corvtest::ReadAll(sensor.image + "/config/FWIni.xml");
    ASSERT_FALSE(settings.empty());

    SensorFileData file;
    ASSERT_TRUE(ReadSettingsDocument(SensorChoice(), &file).Ok());
    EXPECT_EQ(std::string(file.Text(), file.size), settings);

    struct Case {
        const char* what;
        const char* path;
        uint32_t capacity;
        int status; // of Tarn_File_Read; 0: success, -1: any failure
    };
    const Case cases[] = {
        {"a file that fits exactly", "A:/config/FWIni.xml", static_cast<uint32_t>(settings.size()),
         0},
        {"a file one byte too large", "A:/config/FWIni.xml",
         static_cast<uint32_t>(settings.size() - 1), GEN_ERROR_INVALID_SIZE},
        {"a file that is not there", "A:/config/none.xml", TARN_FILE_READ_DEFAULT_CAPACITY, -1},
    };
    SensorConnection connection;
    ASSERT_TRUE(connection.Open().Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SensorStep step = ReadSensorFile(connection.Record(), c.path, &file, c.capacity);
        if (c.status == 0) {
            EXPECT_TRUE(step.Ok());
            EXPECT_EQ(std::string(file.Text(), file.size), settings);
            continue;
        }
        EXPECT_EQ(CallOf(step), "Tarn_File_Read");
        EXPECT_EQ(file.size, 0u);
        if (c.status > 0) {
            EXPECT_EQ(step.status, c.status);
        } else {
            EXPECT_NE(step.status, GEN_OK);
        }
    }
    connection.Close();

    // On a connection of its own, the open is the first call that can fail.
    sensor.emu.Stop();
    const SensorStep step = ReadSettingsDocument(SensorChoice(), &file);
    EXPECT_EQ(CallOf(step), "Tarn_Open");
    EXPECT_NE(step.status, GEN_OK);
}

} // namespace

namespace {

// A sensor that never ends a listing: the listing stops by itself after
// kMaxListingEntries entries, having asked for no more, and nothing failed.
TEST(SensorListing, AListingThatNeverEndsIsCutOff) {
    Sensor sensor({"--endless-listing", "A:/config/policy"});
    ASSERT_TRUE(sensor.started) << sensor.emu.Error();
    SensorConnection connection;
    ASSERT_TRUE(connection.Open().Ok());
    SensorListing listing(connection.Record(), "A:/config/policy");
    while (listing.Next()) {
    }
    EXPECT_TRUE(listing.CutOff());
    EXPECT_FALSE(listing.Ended());
    EXPECT_TRUE(listing.Stop().Ok());
    EXPECT_EQ(listing.Count(), kMaxListingEntries);
    connection.Close();
    EXPECT_EQ(sensor.Count("op=182"), 1);
    EXPECT_EQ(sensor.Count("op=183"), static_cast<int>(kMaxListingEntries) - 1);
}

} // namespace
