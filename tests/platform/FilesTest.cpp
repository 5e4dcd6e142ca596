// The local file calls on a real folder: which rule follows a planted link
// and which refuses it, what a read refuses, what a listing reports.
#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

unsigned CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

class FilesTest : public testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/corv-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        ASSERT_TRUE(plat::ClearFolder(dir));
        ASSERT_TRUE(plat::RemoveFolder(dir));
    }
    std::string At(const std::string& name) const { return dir + "/" + name; }
    void Put(const std::string& name, const std::string& text) {
        ASSERT_TRUE(plat::WriteFile(At(name), text.data(), text.size()));
    }
    std::string Get(const std::string& name) {
        std::string text;
        EXPECT_EQ(plat::ReadFile(At(name), text), plat::ReadResult::Ok) << name;
        return text;
    }
    unsigned Mode(const std::string& name) {
        struct stat st {};
        EXPECT_EQ(lstat(At(name).c_str(), &st), 0);
        return st.st_mode & 0777;
    }
    std::string dir;
};

TEST_F(FilesTest, WriteRulesAgainstAPlantedLink) {
    struct Case {
        const char* what;
        plat::WriteRule rule;
        bool written;       // the call reports success
        const char* target; // the link's target afterwards
        bool linkReplaced;  // a plain file now has the link's name
    };
    const std::vector<Case> cases = {
        {"replace, following",
         {plat::WriteMode::Replace, 0600, plat::Links::Follow},
         true,
         "new",
         false},
        {"replace, keeping",
         {plat::WriteMode::Replace, 0600, plat::Links::Keep},
         false,
         "old",
         false},
        {"append, following",
         {plat::WriteMode::Append, 0600, plat::Links::Follow},
         true,
         "oldnew",
         false},
        {"append, keeping",
         {plat::WriteMode::Append, 0600, plat::Links::Keep},
         false,
         "old",
         false},
        {"create new",
         {plat::WriteMode::CreateNew, 0600, plat::Links::Follow},
         false,
         "old",
         false},
        {"fresh", {plat::WriteMode::Fresh, 0600, plat::Links::Follow}, true, "old", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("target", "old");
        ASSERT_EQ(symlink(At("target").c_str(), At("name").c_str()), 0);
        const std::string data = "new";
        EXPECT_EQ(plat::WriteFile(At("name"), data.data(), data.size(), c.rule), c.written);
        EXPECT_EQ(Get("target"), c.target);
        plat::PathInfo info;
        ASSERT_TRUE(plat::StatPath(At("name"), info));
        EXPECT_EQ(info.kind, c.linkReplaced ? plat::EntryKind::File : plat::EntryKind::Link);
        if (c.linkReplaced) {
            EXPECT_EQ(Get("name"), "new");
            EXPECT_EQ(Mode("name"), 0600u & ~CurrentUmask());
        }
        ASSERT_TRUE(plat::RemoveFile(At("name")));
        ASSERT_TRUE(plat::RemoveFile(At("target")));
    }
}

TEST_F(FilesTest, WriteModesOnAPlainFile) {
    const std::string more = "more";
    Put("f", "start");
    ASSERT_TRUE(plat::WriteFile(At("f"), more.data(), more.size(), {plat::WriteMode::Append}));
    EXPECT_EQ(Get("f"), "startmore");
    ASSERT_TRUE(plat::WriteFile(At("f"), more.data(), more.size(), {plat::WriteMode::Replace}));
    EXPECT_EQ(Get("f"), "more");
    EXPECT_FALSE(plat::WriteFile(At("f"), "x", 1, {plat::WriteMode::CreateNew}));
    EXPECT_EQ(Get("f"), "more") << "an existing file is not opened";
    ASSERT_TRUE(plat::WriteFile(At("g"), nullptr, 0, {plat::WriteMode::CreateNew, 0640}));
    EXPECT_EQ(Get("g"), "");
    EXPECT_EQ(Mode("g"), 0640u & ~CurrentUmask());
    EXPECT_FALSE(plat::WriteFile(At("no/such/folder"), "x", 1, {plat::WriteMode::Fresh}));
}

TEST_F(FilesTest, ReadRules) {
    Put("ten", "0123456789");
    ASSERT_EQ(symlink(At("ten").c_str(), At("link").c_str()), 0);
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        plat::ReadRule rule;
        plat::ReadResult result;
    };
    const std::vector<Case> cases = {
        {"ten", {10}, plat::ReadResult::Ok},
        {"ten", {9}, plat::ReadResult::TooLarge},
        {"ten", {9, plat::Links::Follow, false}, plat::ReadResult::TooLarge},
        {"link", {}, plat::ReadResult::Ok},
        {"link", {UINT64_MAX, plat::Links::Keep}, plat::ReadResult::OpenFailed},
        // A FIFO without a writer: refused at once instead of waiting.
        {"fifo", {}, plat::ReadResult::OpenFailed},
        {"missing", {}, plat::ReadResult::OpenFailed},
        {"", {}, plat::ReadResult::OpenFailed}, // the folder itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " max " + std::to_string(c.rule.maxBytes));
        std::vector<uint8_t> out = {1, 2, 3};
        EXPECT_EQ(plat::ReadFile(At(c.name), out, c.rule), c.result);
        if (c.result == plat::ReadResult::Ok)
            EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789");
        else
            EXPECT_TRUE(out.empty());
    }
}

TEST_F(FilesTest, AnyFileIsReadToItsEnd) {
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = open(At("fifo").c_str(), O_WRONLY);
        const bool ok = fd >= 0 && write(fd, "piped", 5) == 5 && close(fd) == 0;
        _exit(ok ? 0 : 1);
    }
    std::string out;
    EXPECT_EQ(plat::ReadFile(At("fifo"), out, {UINT64_MAX, plat::Links::Follow, false}),
              plat::ReadResult::Ok);
    EXPECT_EQ(out, "piped");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FilesTest, ListingStatAndClearKeepLinksAsLinks) {
    ASSERT_TRUE(plat::MakeFolder(At("sub"), 0755));
    ASSERT_TRUE(plat::MakeFolder(At("sub"), 0755)) << "an existing folder is fine";
    ASSERT_TRUE(plat::MakeFolder(At("outside"), 0755));
    Put("outside/keep", "kept");
    Put("sub/data", "12345");
    ASSERT_EQ(symlink(At("outside").c_str(), At("sub/folderlink").c_str()), 0);
    ASSERT_EQ(symlink(At("outside/keep").c_str(), At("sub/filelink").c_str()), 0);
    ASSERT_EQ(mkfifo(At("sub/fifo").c_str(), 0600), 0);
    ASSERT_TRUE(plat::MakeFolder(At("sub/inner"), 0755));
    Put("sub/inner/deep", "x");

    EXPECT_FALSE(plat::MakeFolder(At("sub/data"), 0755)) << "a file is no folder";
    EXPECT_FALSE(plat::MakeFolder(At("sub/folderlink"), 0755)) << "nor a link to one";
    EXPECT_TRUE(plat::IsFolder(At("sub/folderlink"), plat::Links::Follow));
    EXPECT_FALSE(plat::IsFolder(At("sub/folderlink")));
    EXPECT_TRUE(plat::PathExists(At("sub/fifo")));
    EXPECT_FALSE(plat::PathExists(At("sub/none")));
    plat::PathInfo info;
    ASSERT_TRUE(plat::StatPath(At("sub/none/deeper"), info));
    EXPECT_EQ(info.kind, plat::EntryKind::Missing);
    ASSERT_TRUE(plat::StatPath(At("sub/filelink"), info, plat::Links::Follow));
    EXPECT_EQ(info.kind, plat::EntryKind::File);
    EXPECT_EQ(info.size, 4u);

    std::vector<plat::PathInfo> entries;
    ASSERT_EQ(plat::ListFolder(At("sub"), entries), plat::ListResult::Ok);
    std::map<std::string, plat::PathInfo> byName;
    for (const plat::PathInfo& e : entries)
        byName[e.name] = e;
    ASSERT_EQ(byName.size(), 5u);
    EXPECT_EQ(byName["data"].kind, plat::EntryKind::File);
    EXPECT_EQ(byName["data"].size, 5u);
    EXPECT_GT(byName["data"].mtime, 0);
    EXPECT_EQ(byName["inner"].kind, plat::EntryKind::Directory);
    EXPECT_EQ(byName["folderlink"].kind, plat::EntryKind::Link);
    EXPECT_EQ(byName["filelink"].kind, plat::EntryKind::Link);
    EXPECT_EQ(byName["fifo"].kind, plat::EntryKind::Other);
    EXPECT_EQ(plat::ListFolder(At("sub/data"), entries), plat::ListResult::OpenFailed);

    ASSERT_TRUE(plat::ClearFolder(At("sub")));
    ASSERT_EQ(plat::ListFolder(At("sub"), entries), plat::ListResult::Ok);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(Get("outside/keep"), "kept") << "links removed, not followed";
    EXPECT_FALSE(plat::RemoveFolder(At("outside"))) << "not empty";
    EXPECT_FALSE(plat::RemoveFile(At("outside"))) << "a folder is not a file";
}

TEST_F(FilesTest, AtomicWriteAndTreeCopy) {
    ASSERT_TRUE(plat::MakeFolder(At("from"), 0755));
    ASSERT_TRUE(plat::MakeFolder(At("from/empty"), 0755));
    ASSERT_TRUE(plat::MakeFolder(At("to"), 0755));
    Put("from/a", "alpha");
    ASSERT_EQ(symlink(At("from/a").c_str(), At("from/skipped").c_str()), 0);
    ASSERT_TRUE(plat::WriteFileAtomic(At("from/a"), "beta", 4, ".tmp-"));
    EXPECT_EQ(Get("from/a"), "beta");
    EXPECT_EQ(Mode("from/a"), 0644u);
    ASSERT_TRUE(plat::CopyTree(At("from"), At("to")));
    std::vector<plat::PathInfo> entries;
    ASSERT_EQ(plat::ListFolder(At("to"), entries), plat::ListResult::Ok);
    std::vector<std::string> names;
    for (const plat::PathInfo& e : entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "empty"})) << "no temporary file left";
    EXPECT_EQ(Get("to/a"), "beta");
    EXPECT_TRUE(plat::IsFolder(At("to/empty")));
    EXPECT_FALSE(plat::WriteFileAtomic(At("no/folder/f"), "x", 1, ".tmp-"));
}

TEST_F(FilesTest, UniqueFilesAndMovesIntoPlace) {
    std::string first, second;
    ASSERT_TRUE(plat::CreateUniqueFile(At("out.part-"), first));
    ASSERT_TRUE(plat::CreateUniqueFile(At("out.part-"), second));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(At("out.part-"), 0), 0u) << first;
    EXPECT_EQ(Mode(first.substr(dir.size() + 1)), 0666u & ~CurrentUmask());
    EXPECT_FALSE(plat::CreateUniqueFile(At("no/folder/out.part-"), first));

    // The move replaces a link at the destination and leaves its target alone.
    Put("target", "old");
    ASSERT_EQ(symlink(At("target").c_str(), At("out").c_str()), 0);
    Put("new", "whole");
    ASSERT_TRUE(plat::MoveFileIntoPlace(At("new"), At("out")));
    EXPECT_EQ(Get("out"), "whole");
    EXPECT_EQ(Get("target"), "old");
    EXPECT_FALSE(plat::PathExists(At("new")));
    EXPECT_FALSE(plat::MoveFileIntoPlace(At("missing"), At("out")));
    EXPECT_EQ(Get("out"), "whole");
}

// A unique folder is made new, private, and never where something already
// is; a move to a new name takes only a free name.
TEST_F(FilesTest, UniqueFoldersAndMovesToNewNames) {
    std::string first, second;
    ASSERT_TRUE(plat::CreateUniqueFolder(At("copy-"), first));
    ASSERT_TRUE(plat::CreateUniqueFolder(At("copy-"), second));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(At("copy-"), 0), 0u) << first;
    EXPECT_TRUE(plat::IsFolder(first));
    EXPECT_EQ(Mode(first.substr(dir.size() + 1)), 0700u);
    EXPECT_FALSE(plat::CreateUniqueFolder(At("no/folder/copy-"), first));

    struct Case {
        const char* what;
        void (*plant)(const std::string& at, const std::string& elsewhere);
        plat::MoveResult result;
    };
    const Case cases[] = {
        {"free", [](const std::string&, const std::string&) {}, plat::MoveResult::Moved},
        {"a file",
         [](const std::string& at, const std::string&) {
             ASSERT_TRUE(plat::WriteFile(at, "was", 3));
         },
         plat::MoveResult::NameTaken},
        {"a link",
         [](const std::string& at, const std::string& elsewhere) {
             ASSERT_EQ(symlink(elsewhere.c_str(), at.c_str()), 0);
         },
         plat::MoveResult::NameTaken},
        {"a folder",
         [](const std::string& at, const std::string&) { ASSERT_EQ(mkdir(at.c_str(), 0700), 0); },
         plat::MoveResult::NameTaken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(plat::ClearFolder(dir));
        Put("elsewhere", "untouched");
        ASSERT_NO_FATAL_FAILURE(c.plant(At("to"), At("elsewhere")));
        Put("from", "new");
        EXPECT_EQ(plat::MoveFileToNewName(At("from"), At("to")), c.result);
        EXPECT_EQ(Get("elsewhere"), "untouched");
        if (c.result == plat::MoveResult::Moved) {
            EXPECT_EQ(Get("to"), "new");
            EXPECT_FALSE(plat::PathExists(At("from")));
        } else {
            EXPECT_EQ(Get("from"), "new") << "the file stays where it was";
            if (std::string(c.what) == "a file") {
                EXPECT_EQ(Get("to"), "was") << "what had the name is as it was";
            }
        }
    }
    EXPECT_EQ(plat::MoveFileToNewName(At("missing"), At("free")), plat::MoveResult::Failed);
}

} // namespace
