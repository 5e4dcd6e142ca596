// Where the temporary copies go, by the program's own location.
#include "WorkFolder.h"

#include <gtest/gtest.h>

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

} // namespace
