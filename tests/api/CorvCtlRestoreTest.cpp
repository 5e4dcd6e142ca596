// CorvCtl restore end to end: a real backup, a change on the sensor, the
// plan, --apply with its read-back, and archives that must not be restored
// as they are (another sensor's, hostile entries, a wrong archive word).
#include "ArchiveReader.h"
#include "ArchiveWriter.h"
#include "CorvTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

using corvtest::ReadTree;
using corvtest::WriteAll;

int CountOps(const std::vector<std::string>& exchanges, const std::string& op) {
    int n = 0;
    for (const std::string& line : exchanges) {
        n += corvtest::LogField(line, "op") == op;
    }
    return n;
}

class CorvCtlRestore : public ::testing::Test {
protected:
    void StartSensor(const std::string& image, const std::vector<std::string>& extra = {}) {
        m_Image = m_Root.CopyImage(image);
        std::vector<std::string> args = corvtest::UsbSensorArgs(0);
        args.insert(args.end(), {"--image", m_Image});
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(m_Emu.Start(args)) << m_Emu.Error();
    }
    corvtest::RunResult Ctl(const std::vector<std::string>& args) {
        return corvtest::RunProgram(corvtest::BinPath("CorvCtl"), args, 60000);
    }
    // A backup of the running sensor; its archive path.
    std::string Backup() {
        const std::string folder = m_Root.ScratchPath("archives");
        fs::create_directories(folder);
        const corvtest::RunResult r = Ctl({"backup", folder});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out.empty() ? std::string() : r.out.substr(0, r.out.size() - 1);
    }
    // An archive written the way the backup writes one, with any entries:
    // a name ending in "/" is a folder entry.
    std::string CraftArchive(const std::string& name, const std::string& password,
                             const std::vector<std::pair<std::string, std::string>>& entries) {
        const std::string path = m_Root.ScratchPath(name);
        const std::string sources = m_Root.ScratchPath("sources-" + name);
        fs::create_directories(sources);
        ArchiveWriter archive;
        EXPECT_TRUE(archive.Create(path, password));
        int n = 0;
        for (const auto& [entry, content] : entries) {
            if (!entry.empty() && entry.back() == '/') {
                EXPECT_TRUE(archive.AddFolder(entry));
                continue;
            }
            const std::string local = sources + "/" + std::to_string(n++);
            WriteAll(local, content);
            EXPECT_TRUE(archive.AddFile(entry, local)) << entry;
        }
        EXPECT_TRUE(archive.Close());
        return path;
    }
    static std::string Password(const std::string& serial) {
        return std::string(CORV_TEST_ARCHIVE_WORD) + serial;
    }
    corvtest::DeviceRootScope m_Root;
    corvtest::Emulator m_Emu;
    std::string m_Image;
};

} // namespace

TEST_F(CorvCtlRestore, PlanThenApplyBringsBackWhatChanged) {
    StartSensor("sample", {"--restart-ms", "200"});
    const std::string archive = Backup();
    ASSERT_FALSE(archive.empty());
    const std::map<std::string, std::string> original = ReadTree(m_Image);

    WriteAll(m_Image + "/version.txt", "changed on the sensor\n");
    fs::remove(m_Image + "/config/policy/P5.xml");
    WriteAll(m_Image + "/logs/extra.txt", "only here\n");
    const std::map<std::string, std::string> changed = ReadTree(m_Image);

    const std::string header =
        "Archive " + archive +
        " of sensor 1234; connected sensor 1234.\n"
        "same            A:/config/FWIni.xml\n"
        "same            A:/config/calibration/CalImages.bin\n"
        "same            A:/config/policy/Notes.txt\n"
        "missing         A:/config/policy/P5.xml\n"
        "same            A:/logs/boot.log\n"
        "differs         A:/version.txt\n"
        "only on sensor  A:/logs/extra.txt (kept: restore deletes nothing)\n"
        "Plan: 2 to write (1 differ, 1 missing), 4 same, 0 not restorable, 1 only on the "
        "sensor.\n";
    corvtest::RunResult r = Ctl({"restore", archive});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, header + "Nothing was written; --apply writes the files that differ or are "
                              "missing.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadTree(m_Image), changed) << "the plan changed the sensor";
    EXPECT_EQ(CountOps(m_Emu.Exchanges(), "177"), 0);

    r = Ctl({"restore", "--apply", archive});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, header + "written         A:/config/policy/P5.xml\n"
                              "written         A:/version.txt\n"
                              "Restored 2 files, each read back the same.\n");
    std::map<std::string, std::string> expected = original;
    expected["logs/extra.txt"] = "only here\n";
    EXPECT_EQ(ReadTree(m_Image), expected);

    // Each write is followed by a read of the same file; no reset was asked.
    const std::vector<std::string> log = m_Emu.Exchanges();
    int writes = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (corvtest::LogField(log[i], "op") == "177") {
            ++writes;
            ASSERT_LT(i + 1, log.size());
            EXPECT_EQ(corvtest::LogField(log[i + 1], "op"), "176") << log[i + 1];
        }
    }
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(CountOps(log, "194"), 0);

    r = Ctl({"restore", "--apply", "--reset", archive});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Plan: 0 to write (0 differ, 0 missing), 6 same"), std::string::npos)
        << r.out;
    EXPECT_EQ(CountOps(m_Emu.Exchanges(), "177"), 2);
    EXPECT_EQ(CountOps(m_Emu.Exchanges(), "194"), 1);
}

// The archive's serial number (from its name, or --serial) must be the
// connected sensor's; the archive itself opens only with its own password.
TEST_F(CorvCtlRestore, ArchiveOfAnotherSensorOrWordIsRefused) {
    StartSensor("sample");
    const std::map<std::string, std::string> before = ReadTree(m_Image);
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"version.txt", "from elsewhere\n"}};
    const std::string other =
        CraftArchive("V20417_FW8200_20250101_0000.cvd", Password("20417"), entries);
    const std::string wrongWord = CraftArchive(
        "V1234_FW8200_20250101_0000.cvd",
        std::string(CORV_TEST_ARCHIVE_WORD) == "wxyz" ? "abcd1234" : "wxyz1234", entries);
    const std::string renamed = m_Root.ScratchPath("renamed.cvd");
    fs::copy_file(CraftArchive("V1234_FW8200_20250101_0001.cvd", Password("1234"), entries),
                  renamed);

    // A wrong password that passes the encryption's one-byte check (one in
    // 256 do) is told apart only when the entry fails to inflate.
    const auto passesTheCheck = [&](const std::string& archive) {
        ArchiveReader reader;
        EXPECT_EQ(reader.Open(archive), ArchiveReader::Status::Ok);
        std::vector<uint8_t> data;
        for (int serial = 1; serial < 100000; ++serial) {
            if (reader.Read(reader.Entries().at(0), Password(std::to_string(serial)), 1 << 20,
                            &data) == ArchiveReader::Status::Damaged) {
                return serial;
            }
        }
        return 0;
    };
    const int slipsThrough = passesTheCheck(renamed);
    ASSERT_NE(slipsThrough, 0);
    const std::string slipping = std::to_string(slipsThrough);
    const auto wrongPassword = [](const std::string& archive, const std::string& serial,
                                  const std::string& fromName) {
        return std::vector<std::string>{
            "CorvCtl: wrong password: " + archive +
                " does not open with the archive word and serial number " + serial + fromName +
                "\n",
            "CorvCtl: wrong password or damaged archive: entry version.txt of " + archive +
                " does not decrypt to its data with the archive word and serial number " + serial +
                fromName + "\n"};
    };
    const std::string fromName = " (from its name; --serial N names another)";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> errs; // any one of them; none: any "CorvCtl: " failure
        std::string outHas;            // "" = nothing expected on standard output
    };
    const std::vector<Case> cases = {
        {"another sensor",
         {"restore", "--apply", other},
         1,
         {"CorvCtl: the archive is of sensor 20417, not of the connected sensor 1234; --force "
          "restores it anyway\n"},
         "of sensor 20417; connected sensor 1234.\n"},
        {"another sensor, forced plan",
         {"restore", "--force", other},
         0,
         {},
         "differs         A:/version.txt\n"},
        {"wrong archive word",
         {"restore", "--apply", wrongWord},
         1,
         wrongPassword(wrongWord, "1234", fromName),
         "of sensor 1234; connected sensor 1234.\n"},
        {"serial not in the name", {"restore", renamed}, 2, {}, ""},
        {"serial given", {"restore", "--serial", "1234", renamed}, 0, {}, "differs"},
        {"serial given, wrong one",
         {"restore", "--serial", "4321", "--force", renamed},
         1,
         wrongPassword(renamed, "4321", ""),
         ""},
        {"wrong serial past the password check",
         {"restore", "--serial", slipping, "--force", renamed},
         1,
         {wrongPassword(renamed, slipping, "")[1]},
         ""},
        {"reset without apply", {"restore", "--reset", renamed}, 2, {}, ""},
        {"not an archive", {"restore", "--serial", "1234", m_Image + "/version.txt"}, 1, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const corvtest::RunResult r = Ctl(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (!c.errs.empty()) {
            EXPECT_NE(std::find(c.errs.begin(), c.errs.end(), r.err), c.errs.end()) << r.err;
        } else if (c.exitCode != 0) {
            EXPECT_NE(r.err.find("CorvCtl: "), std::string::npos);
        }
        if (!c.outHas.empty()) {
            EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.out.find("\nwritten "), std::string::npos) << r.out;
    }
    EXPECT_EQ(ReadTree(m_Image), before);
    EXPECT_EQ(CountOps(m_Emu.Exchanges(), "177"), 0);
}

// Entry names are outside input: each component passes the name rules, the
// sensor's limits are checked before anything is written, and the sizes
// come from the bytes, not from what the archive declares.
TEST_F(CorvCtlRestore, EntriesThatCannotBeRestoredAreListedAndNeverWritten) {
    StartSensor("sample");
    const std::string longName = "logs/" + std::string(60, 'n') + ".txt";
    const std::string archive = CraftArchive("V1234_FW8200_20250101_0000.cvd", Password("1234"),
                                             {{"version.txt", "restored\n"},
                                              {"../escape.txt", "x"},
                                              {"logs/../../climb.txt", "x"},
                                              {"/absolute.txt", "x"},
                                              {"logs/./dot.txt", "x"},
                                              {"nofolder/", ""},
                                              {"nofolder/inside.txt", "x"},
                                              {longName, "x"},
                                              {"logs/huge.bin", std::string(0x100001, 'h')},
                                              {"logs/max.bin", std::string(0x100000, 'm')}});
    const std::map<std::string, std::string> before = ReadTree(m_Image);
    const corvtest::RunResult r = Ctl({"restore", "--apply", archive});
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = {
        "differs         A:/version.txt\n",
        "not restorable  A:/../escape.txt: unsafe entry name: component \"..\" cannot be used as a "
        "file name\n",
        "not restorable  A:/logs/../../climb.txt: unsafe entry name: component \"..\" cannot be "
        "used as a file name\n",
        "not restorable  A://absolute.txt: unsafe entry name: component \"\" cannot be used as a "
        "file name\n",
        "not restorable  A:/logs/./dot.txt: unsafe entry name: component \".\" cannot be used as a "
        "file name\n",
        "not restorable  A:/nofolder: folder is missing on the sensor (folders cannot be "
        "created)\n",
        "not restorable  A:/nofolder/inside.txt: folder A:/nofolder is missing on the sensor "
        "(folders cannot be created)\n",
        "not restorable  A:/" + longName +
            ": the name is 73 bytes with its zero byte; the sensor "
            "takes at most 64\n",
        "not restorable  A:/logs/huge.bin: larger than 1 MiB (1048576 bytes), the most one "
        "write takes\n",
        "missing         A:/logs/max.bin\n",
        "Plan: 2 to write (1 differ, 1 missing), 0 same, 8 not restorable, 5 only on the "
        "sensor.\n",
        "written         A:/logs/max.bin\n",
        "written         A:/version.txt\n",
    };
    for (const std::string& line : lines) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
    }
    EXPECT_EQ(r.err, "CorvCtl: 8 archive entries could not be restored (see the plan)\n");

    std::map<std::string, std::string> expected = before;
    expected["version.txt"] = "restored\n";
    expected["logs/max.bin"] = std::string(0x100000, 'm');
    EXPECT_EQ(ReadTree(m_Image), expected);
    // Nothing landed anywhere else either.
    for (const auto& e : fs::recursive_directory_iterator(m_Root.Scratch())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name != "escape.txt" && name != "climb.txt" && name != "absolute.txt" &&
                    name != "dot.txt" && name != "inside.txt")
            << e.path();
    }
    EXPECT_FALSE(fs::exists("/absolute.txt"));
}

// A write the sensor refuses stops the run at once and says what was
// written before it; the files after it are not attempted.
TEST_F(CorvCtlRestore, FirstFailedWriteStopsTheRun) {
    StartSensor("sample", {"--error", "177:170"});
    const std::string archive = CraftArchive("V1234_FW8200_20250101_0000.cvd", Password("1234"),
                                             {{"version.txt", "one\n"}, {"logs/new.txt", "two\n"}});
    const corvtest::RunResult r = Ctl({"restore", "--apply", archive});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "CorvCtl: restore stopped at A:/version.txt: Tarn_File_Write returned status "
                     "170; written before it: nothing\n");
    EXPECT_EQ(r.out.find("\nwritten "), std::string::npos) << r.out;
    EXPECT_EQ(CountOps(m_Emu.Exchanges(), "177"), 1);
    EXPECT_FALSE(fs::exists(m_Image + "/logs/new.txt"));
}

// An archive that no backup of these tools writes is refused as a whole
// before the sensor is touched: a file entry stored without encryption, or
// an entry name holding a zero byte (which the zip library would hand over
// with a space in its place).
TEST_F(CorvCtlRestore, ArchivesThatAreNoBackupAreRefused) {
    StartSensor("sample");
    const std::string name = "V1234_FW8200_20250101_0000.cvd";
    // Unencrypted: written by Python's zipfile.
    fs::create_directories(m_Root.ScratchPath("plain"));
    const std::string plain = m_Root.ScratchPath("plain/" + name);
    const corvtest::RunResult py =
        corvtest::RunProgram("/usr/bin/python3", {"-c",
                                                  "import sys, zipfile\n"
                                                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                  "    z.writestr('version.txt', 'plain\\n')\n",
                                                  plain});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    // A zero byte in a name: the name written with an X in its place, then
    // the X turned into a zero byte wherever the archive holds the name.
    fs::create_directories(m_Root.ScratchPath("zero"));
    const std::string zero = m_Root.ScratchPath("zero/" + name);
    fs::rename(CraftArchive(name, Password("1234"),
                            {{"version.txt", "restored\n"}, {"logs/abXcd.txt", "x"}}),
               zero);
    std::string bytes = corvtest::ReadAll(zero);
    int patched = 0;
    for (size_t at = bytes.find("abXcd"); at != std::string::npos;
         at = bytes.find("abXcd", at + 1)) {
        bytes[at + 2] = '\0';
        ++patched;
    }
    ASSERT_EQ(patched, 2) << "the local and the central directory's name";
    WriteAll(zero, bytes);
    struct Case {
        const char* what;
        std::string archive;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"unencrypted", plain,
         "CorvCtl: " + plain +
             ": entry version.txt is not encrypted; a backup of these tools never holds such an "
             "entry, so this archive is not one\n"},
        {"zero byte", zero,
         "CorvCtl: " + zero +
             ": entry logs/ab cd.txt has a zero byte in its name; a backup of these tools never "
             "holds such an entry, so this archive is not one\n"},
    };
    const std::map<std::string, std::string> before = ReadTree(m_Image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const corvtest::RunResult r = Ctl({"restore", "--apply", c.archive});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.find("written"), std::string::npos) << r.out;
    }
    EXPECT_EQ(CountOps(m_Emu.Exchanges(), "177"), 0);
    EXPECT_EQ(ReadTree(m_Image), before);
}

// When the settings document gives no serial number, the configuration
// record's 16-bit word stands in: the archive's serial number is compared by
// its low 16 bits, and the plan says that only those could be.
TEST_F(CorvCtlRestore, TheRecordsSerialNumberIsComparedByItsLow16Bits) {
    // 70000 = 0x11170; its low 16 bits are 4464. Every read of the settings
    // document fails.
    StartSensor("sample", {"--serial-number", "4464", "--error", "176:144:1"});
    const std::string own = CraftArchive("V70000_FW8200_20250101_0000.cvd", Password("70000"),
                                         {{"version.txt", "restored\n"}});
    const corvtest::RunResult r = Ctl({"restore", own});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(" of sensor 70000; connected sensor 4464.\nThe sensor's settings "
                         "document gives no serial number; its configuration record holds only "
                         "the low 16 bits of it, so only those were compared (4464 of the "
                         "archive's).\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("differs         A:/version.txt\n"), std::string::npos) << r.out;

    m_Emu.Stop();
    StartSensor("sample", {"--serial-number", "4464", "--error", "176:144:1"});
    const std::string other = CraftArchive("V70001_FW8200_20250101_0000.cvd", Password("70001"),
                                           {{"version.txt", "restored\n"}});
    const corvtest::RunResult refused = Ctl({"restore", other});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "CorvCtl: the archive is of sensor 70001, not of the connected sensor "
                           "4464; --force restores it anyway\n");
}
