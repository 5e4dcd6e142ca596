// Sensor path syntax: what names resolve to, and which are refused before
// any host path is built.
#include "firmware/SensorPath.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* name;
    SensorParts cwd;
    bool accepted;
    const char* expected; // FormatSensorPath of the result
};

class SensorPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SensorPathTest, Resolves) {
    const PathCase& c = GetParam();
    SensorParts out{"untouched"};
    ASSERT_EQ(ParseSensorPath(c.name, c.cwd, out), c.accepted) << c.name;
    if (c.accepted)
        EXPECT_EQ(FormatSensorPath(out), c.expected) << c.name;
    else
        EXPECT_EQ(out, SensorParts{"untouched"}) << c.name;
}

const SensorParts kPolicy{"config", "policy"};

INSTANTIATE_TEST_SUITE_P(
    Names, SensorPathTest,
    ::testing::Values(PathCase{"A:/config/FWIni.xml", {}, true, "A:/config/FWIni.xml"},
                      PathCase{"a:/config/FWIni.xml", kPolicy, true, "A:/config/FWIni.xml"},
                      PathCase{"A:", kPolicy, true, "A:/"}, PathCase{"A:/", kPolicy, true, "A:/"},
                      PathCase{"P5.xml", kPolicy, true, "A:/config/policy/P5.xml"},
                      PathCase{"A:P5.xml", kPolicy, true, "A:/config/policy/P5.xml"},
                      PathCase{"/version.txt", kPolicy, true, "A:/version.txt"},
                      PathCase{"A:\\config\\policy", {}, true, "A:/config/policy"},
                      PathCase{"A://config/./policy//", {}, true, "A:/config/policy"},
                      PathCase{"..", kPolicy, true, "A:/config"},
                      PathCase{"../../logs", kPolicy, true, "A:/logs"},
                      PathCase{"A:/config/../logs", {}, true, "A:/logs"},
                      PathCase{"", kPolicy, true, "A:/config/policy"},
                      // Leaving the volume, in every spelling.
                      PathCase{"A:/..", {}, false, ""}, PathCase{"A:/../x", {}, false, ""},
                      PathCase{"../../..", kPolicy, false, ""},
                      PathCase{"..\\..\\..\\etc", kPolicy, false, ""},
                      PathCase{"A:/config/../../etc/passwd", {}, false, ""},
                      // Other drives and odd components.
                      PathCase{"C:/Windows", {}, false, ""}, PathCase{"B:", {}, false, ""},
                      PathCase{"A:/x:y", {}, false, ""},
                      PathCase{"A:/a\x01"
                               "b",
                               {},
                               false,
                               ""},
                      PathCase{"A:/a\x7f", {}, false, ""}));

TEST(SensorPathTest, NameEndsAtItsTerminatingZero) {
    SensorParts out;
    const char raw[] = "A:/logs\0/../../x";
    ASSERT_TRUE(ParseSensorPath(std::string(raw, sizeof raw - 1), {}, out));
    EXPECT_EQ(FormatSensorPath(out), "A:/logs");
}

TEST(SensorPathTest, ComponentLengthLimit) {
    SensorParts out;
    EXPECT_TRUE(ParseSensorPath("A:/" + std::string(255, 'n'), {}, out));
    EXPECT_FALSE(ParseSensorPath("A:/" + std::string(256, 'n'), {}, out));
}

TEST(SensorPathTest, NamesCompareWithoutAsciiCaseOnly) {
    EXPECT_TRUE(SensorNameEquals("FWIni.xml", "fwini.XML"));
    EXPECT_FALSE(SensorNameEquals("FWIni.xml", "FWIni.xm"));
    EXPECT_FALSE(SensorNameEquals("a[", "A{")); // '[' and '{' are not a case pair
    EXPECT_FALSE(SensorNameEquals("\xc3\xa9", "\xc3\x89"));
}

} // namespace
