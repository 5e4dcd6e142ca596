// Where the temporary copies go, by the program's own location, and the
// private fallback folder in the device root.
#include "WorkFolder.h"

#include "CorvTestSupport.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(WorkFolder, CutBeforeTheFirstBinFolder) {
    const struct {
        const char* program;
        const char* folder;
    } cases[] = {
        {"/opt/corv/bin/CorvCfgTool", "/opt/corv/tmp"},
        {"/opt/a/bin/b/bin/CorvCfgTool", "/opt/a/tmp"},
        {"/opt/corv/Bin/CorvCfgTool", "/tmp"},
        {"/usr/local/sbin/CorvCfgTool", "/tmp"},
        {"/home/u/binaries/CorvCfgTool", "/tmp"},
        {"/bin/CorvCfgTool", "/tmp"},
        {"/home/u/CorvCfgTool", "/tmp"},
        {"", "/tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkFolderForProgram(c.program), c.folder) << c.program;
    }
}

TEST(WorkFolder, RunningProgramUsesItsBuildTree) {
    // Test programs land in <build>/bin like the tools.
    EXPECT_EQ(CurrentWorkFolder(), CORV_WORK_DIR);
}

TEST(WorkFolder, OutsideABinFolderTheSharedTmpStays) {
    corvtest::DeviceRootScope root;
    EXPECT_EQ(UsableWorkFolder("/home/u/CorvCfgTool"), "/tmp");
    EXPECT_NE(access(root.Root().c_str(), F_OK), 0) << "the device root was not needed";
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

enum class Chosen { Installation, DeviceRoot };

// One layout of <scratch>/inst (the installation of a program in inst/bin)
// and of the device root, and the folder the program must choose.
struct LayoutCase {
    const char* name;
    std::function<void(const std::string& inst, const std::string& root)> setUp;
    Chosen chosen;
};

const uid_t kOtherUser = 65534;

void MakeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

const LayoutCase kLayouts[] = {
    {"the installation has its tmp folder",
     [](const std::string& inst, const std::string&) { MakeFolder(inst + "/tmp", 0755); },
     Chosen::Installation},
    {"no tmp beside bin", [](const std::string&, const std::string&) {}, Chosen::DeviceRoot},
    {"tmp beside bin is a file",
     [](const std::string& inst, const std::string&) {
         ASSERT_EQ(close(creat((inst + "/tmp").c_str(), 0644)), 0);
     },
     Chosen::DeviceRoot},
    {"the private folder is there already",
     [](const std::string&, const std::string& root) {
         MakeFolder(root, 0700);
         MakeFolder(root + "/work", 0700);
     },
     Chosen::DeviceRoot},
    {"a sticky device root that all may write, as /tmp is",
     [](const std::string&, const std::string& root) { MakeFolder(root, 01777); },
     Chosen::DeviceRoot},
    {"the private folder is a link to another folder",
     [](const std::string& inst, const std::string& root) {
         MakeFolder(root, 0700);
         MakeFolder(inst + "/elsewhere", 0700);
         ASSERT_EQ(symlink((inst + "/elsewhere").c_str(), (root + "/work").c_str()), 0);
     },
     Chosen::Installation},
    {"the private folder belongs to another user",
     [](const std::string&, const std::string& root) {
         MakeFolder(root, 0700);
         MakeFolder(root + "/work", 0700);
         ASSERT_EQ(chown((root + "/work").c_str(), kOtherUser, kOtherUser), 0);
     },
     Chosen::Installation},
    {"the private folder may be written by its group",
     [](const std::string&, const std::string& root) {
         MakeFolder(root, 0700);
         MakeFolder(root + "/work", 0770);
     },
     Chosen::Installation},
    {"the device root may be written by all and is not sticky",
     [](const std::string&, const std::string& root) { MakeFolder(root, 0777); },
     Chosen::Installation},
    {"the device root belongs to another user",
     [](const std::string&, const std::string& root) {
         MakeFolder(root, 0755);
         ASSERT_EQ(chown(root.c_str(), kOtherUser, kOtherUser), 0);
     },
     Chosen::Installation},
    {"the device root is a file",
     [](const std::string&, const std::string& root) {
         ASSERT_EQ(close(creat(root.c_str(), 0600)), 0);
     },
     Chosen::Installation},
};

TEST(WorkFolder, FallsBackToAPrivateFolderInTheDeviceRoot) {
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        corvtest::DeviceRootScope root;
        const std::string inst = root.ScratchPath("inst");
        MakeFolder(inst, 0755);
        MakeFolder(inst + "/bin", 0755);
        c.setUp(inst, root.Root());
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        const mode_t rootBefore = ModeOf(root.Root());
        const bool hadTmp = access((inst + "/tmp").c_str(), F_OK) == 0;

        const std::string chosen = UsableWorkFolder(inst + "/bin/CorvCfgTool");
        if (c.chosen == Chosen::Installation) {
            EXPECT_EQ(chosen, inst + "/tmp");
            EXPECT_EQ(ModeOf(root.Root()), rootBefore) << "the device root was left as it was";
        } else {
            EXPECT_EQ(chosen, root.Root() + "/work");
            struct stat st {};
            ASSERT_EQ(lstat(chosen.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u) << "only this user may enter it";
            if (rootBefore == 0) {
                EXPECT_EQ(ModeOf(root.Root()), 0700u) << "a missing root is made private";
            }
        }
        EXPECT_EQ(access((inst + "/tmp").c_str(), F_OK) == 0, hadTmp)
            << "no tmp folder is made in the installation";
    }
}

} // namespace
