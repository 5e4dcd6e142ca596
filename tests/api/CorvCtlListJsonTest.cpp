// CorvCtl list and --json end to end: the sensors on every route the
// emulator offers, the rows and the JSON document read back field by field.
#include "CorvTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

class CorvCtlListJson : public ::testing::Test {
protected:
    // IMG in args stands for a fresh copy of the sample image each time.
    void StartEmulator(std::vector<std::string> args) {
        for (std::string& a : args) {
            if (a == "IMG") {
                a = m_Root.CopyImage("sample");
                m_Images.push_back(a);
            }
        }
        ASSERT_TRUE(m_Emu.Start(args)) << m_Emu.Error();
    }
    corvtest::RunResult Ctl(const std::vector<std::string>& args) {
        return corvtest::RunProgram(corvtest::BinPath("CorvCtl"), args, 60000);
    }
    // Parses standard output as one JSON document; fails the test if it is not.
    json Document(const corvtest::RunResult& r) {
        json doc = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << "not one JSON document:\n" << r.out;
        return doc;
    }
    corvtest::DeviceRootScope m_Root;
    corvtest::Emulator m_Emu;
    std::vector<std::string> m_Images;
};

// text with every `from` replaced by `to`.
std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// One sensor as list must show it.
struct Expected {
    std::string route; // JSON route id
    std::string path;  // ROOT stands for the device root
    bool readable;
    std::string vendorProduct, deviceType;
    int serial;
    std::string error;
};

struct ListCase {
    const char* name;
    std::vector<std::string> emulator; // empty: no emulator at all
    std::string rows;                  // ROOT stands for the device root
    std::vector<Expected> sensors;
};

const char kPipe1[] = "\\\\.\\PIPE\\CorvSensor1";
const char kPipe2[] = "\\\\.\\PIPE\\CorvSensor2";

std::vector<ListCase> ListCases() {
    return {
        {"None", {}, "No sensors found.\n", {}},
        {"OneUsb",
         {"--usb", "s0", "--image", "IMG", "--serial-number", "11"},
         "Sensor 0: emulated USB interface ROOT/usb/s0: 1fae:212c RT60, serial number 1234 "
         "(configuration record: 11), "
         "firmware revision 8200\n",
         {{"usb-emulated", "ROOT/usb/s0", true, "1fae:212c", "RT60", 11, ""}}},
        // The service answers, so its count and order hold: a sensor it
        // reports on a USB link, one on its own pipe, and one that fails.
        {"MixedRoutes",
         {"--usb",
          "s0",
          "--image",
          "IMG",
          "--serial-number",
          "11",
          "--vendor",
          "8110",
          "--product",
          "8292",
          "--service",
          "--service-sensor",
          "0:0",
          "--service-sensor",
          "3",
          "--image",
          "IMG",
          "--serial-number",
          "22",
          "--vendor",
          "1",
          "--product",
          "2",
          "--service-sensor",
          "3",
          "--image",
          "IMG",
          "--error",
          "73:170"},
         "Sensor 0: emulated USB interface ROOT/usb/s0: 1fae:2064 RT20, serial number 1234 "
         "(configuration record: 11), "
         "firmware revision 8200\n"
         "Sensor 1: device service " +
             std::string(kPipe1) +
             ": 0001:0002 Unknown Device, serial number 1234 (configuration record: 22), firmware "
             "revision 8200\n"
             "Sensor 2: device service " +
             kPipe2 + ": not readable: Tarn_Get_Config returned status 170\n",
         {{"usb-emulated", "ROOT/usb/s0", true, "1fae:2064", "RT20", 11, ""},
          {"service", kPipe1, true, "0001:0002", "Unknown Device", 22, ""},
          {"service", kPipe2, false, "", "", 0, "Tarn_Get_Config returned status 170"}}},
        // Without a service, every USB interface in byte order of its name.
        {"SeveralUsb",
         {"--usb", "b", "--image", "IMG", "--serial-number", "2", "--usb", "a", "--image", "IMG",
          "--serial-number", "1", "--vendor", "1317", "--product", "13348"},
         "Sensor 0: emulated USB interface ROOT/usb/a: 0525:3424 SK40, serial number 1234 "
         "(configuration record: 1), "
         "firmware revision 8200\n"
         "Sensor 1: emulated USB interface ROOT/usb/b: 1fae:212c RT60, serial number 1234 "
         "(configuration record: 2), "
         "firmware revision 8200\n",
         {{"usb-emulated", "ROOT/usb/a", true, "0525:3424", "SK40", 1, ""},
          {"usb-emulated", "ROOT/usb/b", true, "1fae:212c", "RT60", 2, ""}}},
    };
}

class CorvCtlListCases : public CorvCtlListJson, public ::testing::WithParamInterface<ListCase> {};

} // namespace

TEST_P(CorvCtlListCases, RowsAndDocumentNameEverySensor) {
    const ListCase& c = GetParam();
    if (!c.emulator.empty()) {
        StartEmulator(c.emulator);
    }
    const corvtest::RunResult text = Ctl({"list"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.out, ReplaceEvery(c.rows, "ROOT", m_Root.Root()));
    EXPECT_EQ(text.err, "");

    const corvtest::RunResult r = Ctl({"--json", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json doc = Document(r);
    ASSERT_TRUE(doc.contains("sensors") && doc["sensors"].is_array()) << r.out;
    ASSERT_EQ(doc["sensors"].size(), c.sensors.size()) << r.out;
    for (size_t i = 0; i < c.sensors.size(); ++i) {
        SCOPED_TRACE(i);
        const json& s = doc["sensors"][i];
        const Expected& e = c.sensors[i];
        EXPECT_EQ(s["index"], i);
        EXPECT_EQ(s["route"], e.route);
        EXPECT_EQ(s["path"], ReplaceEvery(e.path, "ROOT", m_Root.Root()));
        EXPECT_EQ(s["readable"], e.readable);
        if (e.readable) {
            EXPECT_EQ(s["vendor_product"], e.vendorProduct);
            EXPECT_EQ(s["device_type"], e.deviceType);
            // The serial number a sensor goes by is its settings document's
            // (the sample image's); its configuration record's is beside it.
            EXPECT_EQ(s["serial_number"], 1234);
            EXPECT_EQ(s["record_serial_number"], e.serial);
            EXPECT_EQ(s["settings_readable"], true);
            EXPECT_EQ(s["firmware_rev"], 8200);
            EXPECT_EQ(s["vendor_id"], std::stoi(e.vendorProduct.substr(0, 4), nullptr, 16));
            EXPECT_EQ(s["product_id"], std::stoi(e.vendorProduct.substr(5), nullptr, 16));
            EXPECT_TRUE(s["error"].is_null());
        } else {
            EXPECT_EQ(s["error"], e.error);
            EXPECT_FALSE(s.contains("serial_number"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, CorvCtlListCases, ::testing::ValuesIn(ListCases()),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CorvCtlListJson, InfoDocumentCarriesTheIdentityFields) {
    StartEmulator({"--usb", "s0", "--image", "IMG", "--vendor", "8110", "--product", "8492",
                   "--serial-number", "4711", "--firmware", "1040"});
    const corvtest::RunResult r = Ctl({"--json", "info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Document(r), json::parse(R"({"device_type": "RT60", "vendor_id": 8110,
        "product_id": 8492, "vendor_product": "1fae:212c", "serial_number": 4711,
        "firmware_rev": 1040})"));
}

// A sensor this user may not open is listed with the reason, and the one
// beside it that the user may open is listed as usual.
TEST_F(CorvCtlListJson, SensorThisUserMayNotOpenIsListedWithTheReason) {
    StartEmulator({"--usb", "a", "--image", "IMG", "--serial-number", "1", "--usb", "b", "--image",
                   "IMG", "--serial-number", "2"});
    const std::string root = m_Root.Root();
    // Anyone may search the folders down to the interfaces; the pipes of a
    // stay the emulator's own (0600), those of b are opened to everyone.
    const fs::path base = fs::path(root).parent_path();
    for (const fs::path& folder : {base, fs::path(root), fs::path(root) / "usb",
                                   fs::path(root) / "usb" / "a", fs::path(root) / "usb" / "b"}) {
        fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    }
    for (const auto& pipe : fs::directory_iterator(fs::path(root) / "usb" / "b")) {
        fs::permissions(pipe.path(), fs::perms::all & ~fs::perms::owner_exec &
                                         ~fs::perms::group_exec & ~fs::perms::others_exec);
    }
    const corvtest::RunResult r = corvtest::RunProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", corvtest::BinPath("CorvCtl"), "list"},
        60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Sensor 0: emulated USB interface " + root +
                         "/usb/a: not readable: no permission to open its interface (Permission "
                         "denied)\n"
                         "Sensor 1: emulated USB interface " +
                         root +
                         "/usb/b: 1fae:212c RT60, serial number 1234 (configuration record: 2), "
                         "firmware revision 8200\n");
}

// Every entry of the host tree appears once with its kind and size; names
// that are not valid UTF-8 come out with U+FFFD and their exact bytes.
TEST_F(CorvCtlListJson, RecursiveListingDocumentCarriesEveryNameIntact) {
    StartEmulator({"--usb", "s0", "--image", "IMG", "--inject", "A:/logs|caf\\xe9\\x1b[2J|1|7",
                   "--inject", "A:/logs|\\xe2\\x82|1|1", "--inject", "A:/logs|ok \\xc3\\xa9|1|2"});
    const std::string image = m_Images[0];
    std::map<std::string, std::pair<std::string, uint32_t>> expected; // path -> kind, size
    for (const auto& e : fs::recursive_directory_iterator(image)) {
        const std::string path = "A:/" + fs::relative(e.path(), image).generic_string();
        expected[path] = e.is_directory() ? std::make_pair(std::string("directory"), 0u)
                                          : std::make_pair(std::string("file"),
                                                           static_cast<uint32_t>(e.file_size()));
    }
    const corvtest::RunResult r = Ctl({"--json", "ls", "-R"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json doc = Document(r);
    EXPECT_EQ(doc["path"], "A:/");
    EXPECT_EQ(doc["recursive"], true);
    std::map<std::string, json> listed;
    for (const json& e : doc["entries"]) {
        listed[e["path"].get<std::string>()] = e;
    }
    for (const auto& [path, kindSize] : expected) {
        SCOPED_TRACE(path);
        ASSERT_EQ(listed.count(path), 1u);
        const json& e = listed[path];
        EXPECT_EQ(e["kind"], kindSize.first);
        EXPECT_EQ(e["size"], kindSize.second);
        EXPECT_EQ(e["name"], fs::path(path).filename().string());
        EXPECT_FALSE(e.contains("name_hex"));
        EXPECT_GT(e["time_stamp"].get<int64_t>(), 0);
    }
    struct Hostile {
        std::string name, hex; // hex empty: the name is valid UTF-8
        uint32_t size;
    };
    const std::vector<Hostile> hostile = {
        {"caf\xEF\xBF\xBD\x1B[2J", "636166e91b5b324a", 7},
        {"\xEF\xBF\xBD", "e282", 1}, // a cut three-byte sequence is one replacement
        {"ok \xC3\xA9", "", 2},
    };
    for (const Hostile& h : hostile) {
        SCOPED_TRACE(h.hex);
        const auto found = listed.find("A:/logs/" + h.name);
        ASSERT_NE(found, listed.end()) << r.out;
        const json& e = found->second;
        EXPECT_EQ(e["name"], h.name);
        EXPECT_EQ(e["folder"], "A:/logs");
        EXPECT_EQ(e["size"], h.size);
        if (h.hex.empty()) {
            EXPECT_FALSE(e.contains("name_hex"));
        } else {
            EXPECT_EQ(e["name_hex"], h.hex);
            EXPECT_EQ(e["path_hex"], "413a2f6c6f67732f" + h.hex);
        }
    }
    EXPECT_EQ(listed.size(), expected.size() + hostile.size());
}

// A failure part way through prints the error document alone: a script
// never reads half a listing as a whole one.
TEST_F(CorvCtlListJson, FailureLeavesNoPartialDocument) {
    StartEmulator({"--usb", "s0", "--image", "IMG", "--inject", "A:/logs|ghost|2"});
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int status;
        const char* statusName;
        int exit;
    };
    const std::vector<Case> cases = {
        {{"--json", "ls", "-R"},
         "A:/logs/ghost: no such folder on the sensor (Tarn_File_CD: GEN_FS_ERR_CD, 140)",
         140,
         "GEN_FS_ERR_CD",
         1},
        {{"--json", "ls", "A:/nowhere"},
         "A:/nowhere: no such folder on the sensor (Tarn_File_CD: GEN_FS_ERR_CD, 140)",
         140,
         "GEN_FS_ERR_CD",
         1},
        {{"--json", "--index", "3", "info"},
         "no sensor at index 3: 1 found (see CorvCtl list)",
         162,
         "GEN_ERROR_DEVICE_NOT_FOUND",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const corvtest::RunResult r = Ctl(c.args);
        EXPECT_EQ(r.exitCode, c.exit);
        const nlohmann::json expected = {{"error",
                                          {{"message", c.message},
                                           {"status", c.status},
                                           {"status_name", c.statusName},
                                           {"exit", c.exit}}}};
        EXPECT_EQ(nlohmann::json::parse(r.out, nullptr, false), expected) << r.out;
        EXPECT_EQ(r.err, "CorvCtl: " + c.message + "\n");
    }
    // The text listing of the same walk prints what it had before failing.
    const corvtest::RunResult text = Ctl({"ls", "-R"});
    EXPECT_EQ(text.exitCode, 1);
    EXPECT_NE(text.out.find("d          0 A:/logs/ghost\n"), std::string::npos) << text.out;

    // A command line mistake too is one document with --json.
    const corvtest::RunResult notJson = Ctl({"--json", "reset"});
    EXPECT_EQ(notJson.exitCode, 2);
    const nlohmann::json refused = nlohmann::json::parse(notJson.out, nullptr, false);
    EXPECT_EQ(refused["error"]["exit"], 2) << notJson.out;
    EXPECT_TRUE(refused["error"]["status"].is_null()) << notJson.out;
}
