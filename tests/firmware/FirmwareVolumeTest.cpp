// Drive "A:" as the host sees it through the model: listings, escape
// attempts, write-through and format, and the hostile-listing hook.
#include "FirmwareTestSupport.h"

#include "codec/Bytes.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Names = std::vector<std::string>;

class FirmwareVolumeTest : public FirmwareFixture {
protected:
    void Cd(const std::string& name) {
        auto cd = Named<Atomic_File_CD>(Z(name));
        ASSERT_EQ(Exchange(*cd).Error(), 0) << name;
    }
    Names ListNames() {
        Names out;
        for (const auto& e : ListAll())
            out.push_back(e.first);
        return out;
    }
    int16_t Status(ICmd& req) { return Exchange(req).Error(); }
};

TEST_F(FirmwareVolumeTest, RootListsNoDotEntriesAndNamesInByteOrder) {
    auto entries = ListAll();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, "config");
    EXPECT_EQ(entries[0].second.kind, TARN_ENTRY_DIRECTORY);
    EXPECT_EQ(entries[1].first, "logs");
    EXPECT_EQ(entries[2].first, "version.txt");
    EXPECT_EQ(entries[2].second.kind, TARN_ENTRY_FILE);
    EXPECT_EQ(entries[2].second.size, ReadAll(image + "/version.txt").size());
    struct stat st;
    ASSERT_EQ(stat((image + "/version.txt").c_str(), &st), 0);
    EXPECT_EQ(entries[2].second.timeStamp, static_cast<uint32_t>(st.st_mtime));
}

TEST_F(FirmwareVolumeTest, SubfolderListsDotEntriesFirst) {
    Cd("A:/config");
    EXPECT_EQ(ListNames(), (Names{".", "..", "FWIni.xml", "calibration", "policy"}));
    Cd("policy");
    auto entries = ListAll();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].second.kind, TARN_ENTRY_DIRECTORY);
    EXPECT_EQ(entries[1].second.kind, TARN_ENTRY_DIRECTORY);
    EXPECT_EQ(entries[2].first, "Notes.txt");
    EXPECT_EQ(entries[3].first, "P5.xml");
}

TEST_F(FirmwareVolumeTest, ListingReplyForASixByteName) {
    auto first = Make<Atomic_File_Dir_FindFirst>();
    Reply r = Exchange(*first);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(EntryOf<Atomic_File_Dir_FindFirst>(*r.cmd).first, "config");
    EXPECT_EQ(r.bytes.size(), 48u);
}

TEST_F(FirmwareVolumeTest, NameLengthCountsNulOnlyWhenAsked) {
    FirmwareModel::Options o;
    o.nameLengthCountsNul = true;
    Model(o);
    auto entries = ListAll();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, std::string("config\0", 7));
    EXPECT_EQ(entries[2].first, std::string("version.txt\0", 12));
    Cd("A:/config");
    EXPECT_EQ(ListNames()[1], std::string("..\0", 3));
}

TEST_F(FirmwareVolumeTest, NamesThatNoReplyCanCarryAreNotListed) {
    WriteAll(image + "/logs/" + std::string(64, 'n'), "fits");
    WriteAll(image + "/logs/" + std::string(65, 'm'), "too long");
    Cd("A:/logs");
    EXPECT_EQ(ListNames(), (Names{".", "..", "boot.log", std::string(64, 'n')}));
    FirmwareModel::Options o;
    o.nameLengthCountsNul = true; // the zero byte needs room too
    Model(o);
    Cd("A:/logs");
    EXPECT_EQ(ListNames().size(), 3u);
}

TEST_F(FirmwareVolumeTest, ListingIsASnapshotAndRestartsWithFindFirst) {
    Cd("A:/logs");
    auto first = Make<Atomic_File_Dir_FindFirst>();
    ASSERT_EQ(Exchange(*first).Error(), 0);
    WriteAll(image + "/logs/later.txt", "x"); // appears only in the next listing
    auto next = Make<Atomic_File_Dir_FindNext>();
    ASSERT_EQ(Exchange(*next).Error(), 0); // ".."
    ASSERT_EQ(Exchange(*next).Error(), 0); // boot.log
    EXPECT_EQ(Exchange(*next).Error(), 142);
    EXPECT_EQ(Exchange(*next).Error(), 142); // stays ended
    EXPECT_EQ(ListNames(), (Names{".", "..", "boot.log", "later.txt"}));
}

TEST_F(FirmwareVolumeTest, EmptyFolderListsOnlyDotEntriesAndEmptyVolumeNothing) {
    ASSERT_EQ(mkdir((image + "/empty").c_str(), 0755), 0);
    Cd("A:/empty");
    EXPECT_EQ(ListNames(), (Names{".", ".."}));
    auto fmt = Make<Atomic_Format_Volume>();
    ASSERT_EQ(Status(*fmt), 0);
    auto first = Make<Atomic_File_Dir_FindFirst>();
    EXPECT_EQ(Status(*first), 142);
}

// --- escape attempts ---

class FirmwareEscapeTest : public FirmwareVolumeTest {
protected:
    void SetUp() override {
        FirmwareVolumeTest::SetUp();
        ASSERT_EQ(symlink(outside.c_str(), (image + "/linkdir").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (image + "/linkfile").c_str()), 0);
        ASSERT_EQ(symlink("../outside/secret.txt", (image + "/config/rel").c_str()), 0);
        ASSERT_EQ(symlink("config", (image + "/inner").c_str()), 0);
        before = ReadTree(outside);
    }
    void TearDown() override {
        EXPECT_EQ(ReadTree(outside), before) << "a host file outside the image was touched";
        FirmwareVolumeTest::TearDown();
    }
    std::map<std::string, std::string> before;
};

const char* const kEscapes[] = {
    "A:/../outside/secret.txt",
    "../outside/secret.txt",
    "A:/config/../../outside/secret.txt",
    "..\\outside\\secret.txt",
    "A:/linkdir/secret.txt",
    "A:/linkfile",
    "A:/config/rel",
    "A:/inner/../../outside/secret.txt",
};

TEST_F(FirmwareEscapeTest, EveryCommandRefusesPathsLeavingTheImage) {
    std::vector<std::string> names(std::begin(kEscapes), std::end(kEscapes));
    names.push_back(outside + "/secret.txt"); // a host path names A:/tmp/... at most
    names.push_back(outside + "/new.txt");
    for (const std::string& name : names) {
        auto rd = Named<Atomic_File_Read>(Z(name));
        EXPECT_EQ(Status(*rd), 144) << name;
        auto wr = WriteRequest(name, "overwritten");
        EXPECT_EQ(Status(*wr), 143) << name;
        auto del = Named<Atomic_File_Delete>(Z(name));
        EXPECT_EQ(Status(*del), 141) << name;
    }
    for (const char* dir : {"A:/..", "A:/linkdir", "A:/config/../..", "../.."}) {
        auto cd = Named<Atomic_File_CD>(Z(dir));
        EXPECT_EQ(Status(*cd), 140) << dir;
    }
    EXPECT_FALSE(Exists(outside + "/new.txt"));
}

TEST_F(FirmwareEscapeTest, ListingsLeaveOutLinksPointingOutside) {
    auto entries = ListAll();
    Names names;
    for (const auto& e : entries)
        names.push_back(e.first);
    EXPECT_EQ(names, (Names{"config", "inner", "logs", "version.txt"}));
    EXPECT_EQ(entries[1].second.kind, TARN_ENTRY_DIRECTORY);
    Cd("A:/inner/policy"); // a link inside the image is followed
    EXPECT_EQ(ListNames(), (Names{".", "..", "Notes.txt", "P5.xml"}));
}

TEST_F(FirmwareEscapeTest, FormatRemovesLinksNotWhatTheyPointTo) {
    auto fmt = Make<Atomic_Format_Volume>();
    ASSERT_EQ(Status(*fmt), 0);
    EXPECT_TRUE(ReadTree(image).empty());
    EXPECT_TRUE(Exists(outside + "/secret.txt"));
}

TEST_F(FirmwareEscapeTest, DeletingALinkInsideRemovesOnlyTheLink) {
    auto del = Named<Atomic_File_Delete>(Z("A:/inner"));
    ASSERT_EQ(Status(*del), 0);
    EXPECT_FALSE(Exists(image + "/inner"));
    EXPECT_TRUE(Exists(image + "/config/FWIni.xml"));
}

// --- write-through ---

TEST_F(FirmwareVolumeTest, OverwriteReplacesTheFileWholeNeverInPlace) {
    const std::string path = image + "/version.txt";
    const std::string old = ReadAll(path);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    auto wr = WriteRequest("A:/VERSION.TXT", "new content, longer than before");
    ASSERT_EQ(Status(*wr), 0);
    // A reader that opened the file before the write still sees all of the
    // old bytes: the new file arrived by rename, not by rewriting this one.
    char buf[256];
    ssize_t n = pread(fd, buf, sizeof buf, 0);
    close(fd);
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), old);
    EXPECT_EQ(ReadAll(path), "new content, longer than before");
    // The existing name kept its case; no second file, no temporary left.
    EXPECT_FALSE(Exists(image + "/VERSION.TXT"));
    for (const auto& kv : ReadTree(image))
        EXPECT_EQ(kv.first.find(".corv-tmp-"), std::string::npos) << kv.first;
}

TEST_F(FirmwareVolumeTest, LeftoverTemporaryFilesAreInvisible) {
    WriteAll(image + "/logs/.corv-tmp-AbC123", "half a file");
    Cd("A:/logs");
    EXPECT_EQ(ListNames(), (Names{".", "..", "boot.log"}));
    auto rd = Named<Atomic_File_Read>(Z(".corv-tmp-AbC123"));
    EXPECT_EQ(Status(*rd), 144);
}

TEST_F(FirmwareVolumeTest, DeletedFolderThatWasCurrentFallsBackToRoot) {
    ASSERT_EQ(mkdir((image + "/gone").c_str(), 0755), 0);
    Cd("A:/gone");
    auto del = Named<Atomic_File_Delete>(Z("A:/gone"));
    ASSERT_EQ(Status(*del), 0);
    EXPECT_FALSE(Exists(image + "/gone"));
    auto cwd = Make<Atomic_File_GetCwd>();
    Reply r = Exchange(*cwd);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(EntryOf<Atomic_File_GetCwd>(*r.cmd).first, "A:/");
}

TEST_F(FirmwareVolumeTest, FormatEmptiesTheVolumeAndReturnsToRoot) {
    Cd("A:/config/policy");
    auto fmt = Make<Atomic_Format_Volume>();
    Reply r = Exchange(*fmt);
    ASSERT_TRUE(r.parsed);
    EXPECT_EQ(r.Opcode(), 184u);
    EXPECT_TRUE(ReadTree(image).empty());
    EXPECT_TRUE(Exists(image));
    auto wr = WriteRequest("fresh.txt", "after format"); // relative to the root now
    ASSERT_EQ(Status(*wr), 0);
    EXPECT_EQ(ReadAll(image + "/fresh.txt"), "after format");
}

TEST_F(FirmwareVolumeTest, MissingImageFolderFailsEveryFileCommand) {
    FirmwareModel::Options o;
    o.imageDir = root + "/no-such-image";
    Model(o);
    auto rd = Named<Atomic_File_Read>(Z("A:/config/FWIni.xml"));
    EXPECT_EQ(Status(*rd), 144);
    auto first = Make<Atomic_File_Dir_FindFirst>();
    EXPECT_EQ(Status(*first), 142);
    auto fmt = Make<Atomic_Format_Volume>();
    EXPECT_EQ(Status(*fmt), 145);
    auto cfg = Make<Atomic_Get_Config>();
    EXPECT_EQ(Status(*cfg), 0); // the sensor itself still answers
}

// --- hostile listing hook ---

TEST_F(FirmwareVolumeTest, InjectedEntriesFollowTheRealOnesAsGiven) {
    FirmwareModel::Options o;
    const std::string longName(70, 'L');
    o.injectedEntries = {
        {"A:/config", "..", 2, 0, 0, -1},      {"A:/config", "a/b", 1, 3, 0, -1},
        {"A:/config", "", 1, 0, 0, -1},        {"A:/config", longName, 1, 1, 0, -1},
        {"a:/CONFIG/", "x\\y", 2, 0, 7, -1},   {"A:/config", "short", 1, 0, 0, 200},
        {"A:/logs", "elsewhere", 1, 0, 0, -1},
    };
    Model(o);
    Cd("A:/config");
    auto first = Make<Atomic_File_Dir_FindFirst>();
    ASSERT_EQ(Status(*first), 0);
    auto next = Make<Atomic_File_Dir_FindNext>();
    for (int i = 0; i < 4; ++i) // "..", FWIni.xml, calibration, policy
        ASSERT_EQ(Status(*next), 0);

    auto expectEntry = [&](const std::string& name, uint32_t kind) {
        Reply r = Exchange(*next);
        ASSERT_TRUE(r.parsed) << name;
        auto e = EntryOf<Atomic_File_Dir_FindNext>(*r.cmd);
        EXPECT_EQ(e.first, name);
        EXPECT_EQ(e.second.kind, kind);
    };
    expectEntry("..", 2);
    expectEntry("a/b", 1);
    expectEntry("", 1);

    // Raw replies the host's classes must refuse: 70 name bytes, and a
    // length word of 200 behind 5 bytes.
    Reply tooLong = Exchange(*next);
    ASSERT_EQ(tooLong.Opcode(), 183u);
    EXPECT_FALSE(tooLong.parsed);
    ASSERT_EQ(tooLong.bytes.size(), 14u + 28u + 70u);
    EXPECT_EQ(codec::GetLe32(&tooLong.bytes[36]), 70u);
    EXPECT_EQ(std::string(tooLong.bytes.begin() + 40, tooLong.bytes.begin() + 110), longName);

    Reply r = Exchange(*next);
    ASSERT_TRUE(r.parsed);
    auto e = EntryOf<Atomic_File_Dir_FindNext>(*r.cmd);
    EXPECT_EQ(e.first, "x\\y");
    EXPECT_EQ(e.second.timeStamp, 7u);

    Reply lying = Exchange(*next);
    EXPECT_FALSE(lying.parsed);
    ASSERT_EQ(lying.bytes.size(), 14u + 28u + 5u);
    EXPECT_EQ(codec::GetLe32(&lying.bytes[36]), 200u);

    EXPECT_EQ(Status(*next), 142);
}

} // namespace
