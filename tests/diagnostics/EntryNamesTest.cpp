// Which listed names may become a local path and an archive entry.
#include "EntryNames.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr int32_t kOwn = INT32_MIN;

struct NameCase {
    std::string bytes;  // as listed
    int32_t length;     // the length word; kOwn = bytes.size()
    const char* usable; // the name used, or nullptr when skipped
};

class EntryNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(EntryNameTest, SkipsNamesThatCouldLeaveTheirFolder) {
    const NameCase& c = GetParam();
    std::string name = "unchanged";
    const int32_t length = c.length == kOwn ? int32_t(c.bytes.size()) : c.length;
    const bool used = UsableEntryName(c.bytes.data(), length, &name);
    ASSERT_EQ(used, c.usable != nullptr);
    EXPECT_EQ(name, used ? c.usable : "unchanged");
}

const std::string k64(64, 'n');

INSTANTIATE_TEST_SUITE_P(
    Names, EntryNameTest,
    testing::Values(NameCase{"FWIni.xml", kOwn, "FWIni.xml"},
                    NameCase{std::string("FWIni.xml\0", 10), kOwn, "FWIni.xml"}, // counted zero
                    NameCase{"CalImages.bin", 3, "Cal"}, // the length word rules
                    NameCase{"name with spaces", kOwn, "name with spaces"},
                    NameCase{".hidden", kOwn, ".hidden"}, NameCase{"...", kOwn, "..."},
                    NameCase{k64, kOwn, k64.c_str()},   // the listing's limit
                    NameCase{k64 + "n", kOwn, nullptr}, // one over it
                    NameCase{"", 0, nullptr}, NameCase{std::string("\0", 1), kOwn, nullptr},
                    NameCase{".", kOwn, nullptr}, NameCase{"..", kOwn, nullptr},
                    NameCase{std::string("..\0", 3), kOwn, nullptr},
                    NameCase{"../etc", kOwn, nullptr}, NameCase{"a/b", kOwn, nullptr},
                    NameCase{"/abs", kOwn, nullptr}, NameCase{"..\\x", kOwn, nullptr},
                    NameCase{"a\\b", kOwn, nullptr},
                    NameCase{std::string("a\0b", 3), kOwn, nullptr}, // inner zero byte
                    NameCase{"abc", -5, nullptr}));

} // namespace
