// Resource hygiene: file descriptors stay level over many exchanges in one
// process (counted in /proc/self/fd), and, in the valgrind program, one query,
// one save and one backup run under memcheck without a leak or an invalid
// access. Each prints its figures as "[figure] name value" lines.
#include "ConfigContext.h"
#include "CorvTestSupport.h"
#include "TestFiles.h"
#include "api/TarnAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kRt20 = {"--vendor",        "8110",  "--product",  "8292",
                                        "--serial-number", "20417", "--firmware", "8300"};

void Figure(const std::string& name, long long value) {
    std::printf("[figure] %s %lld\n", name.c_str(), value);
}

#ifndef CORV_REL_VALGRIND

long long OpenDescriptors() {
    long long n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

TEST(Hygiene, DescriptorsStayLevelOverThousandsOfExchanges) {
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    std::vector<std::string> args = {"--usb", "s0", "--image", root.CopyImage("rt20")};
    args.insert(args.end(), kRt20.begin(), kRt20.end());
    ASSERT_TRUE(emu.Start(args)) << emu.Error();

    // One round first, so whatever is opened once per process (the C
    // library's, the locks' folder) is counted before.
    TarnConnection warm{};
    ASSERT_EQ(Tarn_Open(&warm), 0);
    TarnConfigRecord config{};
    ASSERT_EQ(Tarn_Get_Config(&warm, &config), 0);
    Tarn_Close(&warm);
    const long long before = OpenDescriptors();

    // The tools' pattern: a connection per operation.
    int exchanges = 0;
    for (int i = 0; i < 500; ++i) {
        TarnConnection conn{};
        ASSERT_EQ(Tarn_Open(&conn), 0) << "round " << i;
        ASSERT_EQ(Tarn_Get_Config(&conn, &config), 0) << "round " << i;
        ++exchanges;
        Tarn_Close(&conn);
    }
    const long long afterOpens = OpenDescriptors();
    // And many exchanges on one connection.
    TarnConnection conn{};
    ASSERT_EQ(Tarn_Open(&conn), 0);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(Tarn_Get_Config(&conn, &config), 0) << "exchange " << i;
        ++exchanges;
    }
    Tarn_Close(&conn);
    const long long afterExchanges = OpenDescriptors();
    // And whole queries of the configuration core (eight exchanges each).
    const std::string work = root.ScratchPath("work");
    fs::create_directories(work);
    for (int i = 0; i < 100; ++i) {
        ConfigContext context;
        context.m_Work_Folder = std::wstring(work.begin(), work.end());
        ASSERT_EQ(context.Identify(), 0);
        ASSERT_EQ(context.ReadSettings(), 0);
        ASSERT_EQ(context.ReadPolicy(), 0);
        exchanges += 8;
    }
    const long long after = OpenDescriptors();
    EXPECT_EQ(afterOpens, before);
    EXPECT_EQ(afterExchanges, before);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_EQ(emu.Exchanges().size(), static_cast<size_t>(exchanges + 1));
    Figure("fd_exchanges", exchanges);
    Figure("fd_before", before);
    Figure("fd_after", after);
}

#else

using corvtest::ReadAll;

struct ValgrindCase {
    const char* name;
    const char* tool;
    std::vector<std::string> args; // "FOLDER" stands for the backup folder
};

void PrintTo(const ValgrindCase& c, std::ostream* os) {
    *os << c.name;
}

class UnderValgrind : public ::testing::TestWithParam<ValgrindCase> {};

// Each tool runs from its own installation copy (bin/ beside tmp/), so its
// work folder is private to the case.
TEST_P(UnderValgrind, RunsWithoutLeakOrInvalidAccess) {
    const ValgrindCase& c = GetParam();
    corvtest::DeviceRootScope root;
    corvtest::Emulator emu;
    std::vector<std::string> args = {"--usb", "s0", "--image", root.CopyImage("rt20")};
    args.insert(args.end(), kRt20.begin(), kRt20.end());
    ASSERT_TRUE(emu.Start(args)) << emu.Error();

    const std::string bin = root.ScratchPath("inst/bin");
    fs::create_directories(bin);
    fs::create_directories(root.ScratchPath("inst/tmp"));
    fs::create_directories(root.ScratchPath("backup"));
    const std::string tool = bin + "/" + c.tool;
    fs::copy_file(corvtest::BinPath(c.tool), tool);
    const std::string log = root.ScratchPath("memcheck.log");
    std::vector<std::string> command = {"--error-exitcode=1",
                                        "--leak-check=full",
                                        "--errors-for-leak-kinds=definite,indirect,possible",
                                        "--suppressions=" +
                                            corvtest::SourcePath("tests/reliability/valgrind.supp"),
                                        "--log-file=" + log,
                                        tool};
    for (const std::string& a : c.args) {
        command.push_back(a == "FOLDER" ? root.ScratchPath("backup") : a);
    }
    const corvtest::RunResult r = corvtest::RunProgram(CORV_VALGRIND, command, 240000);
    const std::string report = ReadAll(log);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
    std::smatch m;
    const bool noLeak = report.find("All heap blocks were freed") != std::string::npos ||
                        std::regex_search(report, m, std::regex("definitely lost: 0 bytes"));
    EXPECT_TRUE(noLeak) << report;
    long long allocs = 0;
    if (std::regex_search(report, m, std::regex("total heap usage: ([0-9,]+) allocs"))) {
        std::string digits = m[1];
        digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
        allocs = std::stoll(digits);
    }
    EXPECT_GT(allocs, 0) << report;
    Figure(std::string("valgrind_") + c.name + "_allocs", allocs);
    Figure(std::string("valgrind_") + c.name + "_errors", r.exitCode == 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, UnderValgrind,
    ::testing::Values(ValgrindCase{"query", "CorvCfgTool", {"-d"}},
                      ValgrindCase{"save", "CorvCfgTool", {"-b", "19200", "-x", "1", "-t", "20"}},
                      ValgrindCase{"backup", "CorvCtl", {"backup", "FOLDER"}}),
    [](const ::testing::TestParamInfo<ValgrindCase>& info) {
        return std::string(info.param.name);
    });

#endif

} // namespace
