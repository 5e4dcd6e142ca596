// Local time from the platform clock: it follows the time zone, and a text
// that does not fit is a failure, not a cut text.
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::string UtcText(std::time_t when) {
    char text[32];
    std::tm parts{};
    gmtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%Y%m%d_%H%M", &parts);
    return text;
}

TEST(LocalTimeText, FollowsTheTimeZone) {
    // Five hours behind UTC, no daylight saving: the local text is the UTC
    // text of five hours earlier.
    setenv("TZ", "XST5", 1);
    tzset();
    std::string text, expected, after;
    int attempts = 0;
    do { // again when a minute began during the call
        expected = UtcText(std::time(nullptr) - 5 * 3600);
        ASSERT_TRUE(plat::LocalTimeText("%Y%m%d_%H%M", text));
        after = UtcText(std::time(nullptr) - 5 * 3600);
    } while (expected != after && ++attempts < 3);
    EXPECT_EQ(text.size(), 13u);
    EXPECT_EQ(text, expected);
    unsetenv("TZ");
    tzset();
}

TEST(LocalTimeText, TextThatDoesNotFitFails) {
    std::string text = "kept";
    EXPECT_FALSE(plat::LocalTimeText(std::string(40, 'x').c_str(), text));
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(plat::LocalTimeText(std::string(31, 'x').c_str(), text));
    EXPECT_EQ(text, std::string(31, 'x'));
}

} // namespace
