// Which names from a sensor may become a path component, and how messages
// show any name.
#include "PathNames.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Marks a row that passes bytes.size() as the length. It has to be a value that no row tests as a
// real length word: 0 and a negative length are cases of their own here, and both must give an
// empty name.
constexpr int32_t kOwn = INT32_MIN;

struct NameCase {
    std::string bytes; // as listed
    int32_t length;    // the length word; kOwn = bytes.size()
    std::string name;  // the name the listing gives
    bool safe;         // usable as one path component
};

class ListedNames : public testing::TestWithParam<NameCase> {};

TEST_P(ListedNames, OnlyPlainComponentsAreSafe) {
    const NameCase& c = GetParam();
    const int32_t length = c.length == kOwn ? int32_t(c.bytes.size()) : c.length;
    // One trailing zero is dropped and no more: "x\0\0" comes back as "x\0", which is then refused
    // for the zero left in it. A zero in the middle stays too, while a length of 0 or -5 gives an
    // empty name.
    const std::string name = ListedEntryName(c.bytes.data(), length);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(IsSafeNameComponent(name), c.safe);
    // As a component of a relative path, anywhere in it (a name holding
    // "/" is a path of its own; the case below covers those).
    if (name.find('/') == std::string::npos) {
        // The verdict must not depend on position, so the name is tried alone, last and first. An
        // empty name turns these three into "", "config/" and "/x", which must be refused as well.
        EXPECT_EQ(IsSafeRelativePath(name), c.safe);
        EXPECT_EQ(IsSafeRelativePath("config/" + name), c.safe);
        EXPECT_EQ(IsSafeRelativePath(name + "/x"), c.safe);
    }
}

const std::string k255(255, 'n');

INSTANTIATE_TEST_SUITE_P(
    Names, ListedNames,
    testing::Values(NameCase{"FWIni.xml", kOwn, "FWIni.xml", true},
                    NameCase{std::string("FWIni.xml\0", 10), kOwn, "FWIni.xml",
                             true},                            // counted zero
                    NameCase{"CalImages.bin", 3, "Cal", true}, // the length word rules
                    NameCase{"name with spaces", kOwn, "name with spaces", true},
                    NameCase{".hidden", kOwn, ".hidden", true}, NameCase{"...", kOwn, "...", true},
                    NameCase{"caf\xC3\xA9 \x1B[2J", kOwn, "caf\xC3\xA9 \x1B[2J", true},
                    NameCase{"a:b", kOwn, "a:b", true},
                    NameCase{k255, kOwn, k255, true},              // the longest component
                    NameCase{k255 + "n", kOwn, k255 + "n", false}, // one over it
                    NameCase{"", 0, "", false}, NameCase{"abc", -5, "", false},
                    NameCase{std::string("\0", 1), kOwn, "", false},
                    NameCase{".", kOwn, ".", false}, NameCase{"..", kOwn, "..", false},
                    NameCase{std::string("..\0", 3), kOwn, "..", false},
                    NameCase{std::string("x\0\0", 3), kOwn, std::string("x\0", 2), false},
                    NameCase{"../etc", kOwn, "../etc", false}, NameCase{"a/b", kOwn, "a/b", false},
                    NameCase{"/abs", kOwn, "/abs", false}, NameCase{"abs/", kOwn, "abs/", false},
                    NameCase{"..\\x", kOwn, "..\\x", false}, NameCase{"a\\b", kOwn, "a\\b", false},
                    NameCase{std::string("a\0b", 3), kOwn, std::string("a\0b", 3), false}));

TEST(RelativePaths, EveryComponentIsChecked) {
    for (const char* good : {"a", "config/FWIni.xml", "logs/old runs/2026/run one.log", ".x/y"})
        EXPECT_TRUE(IsSafeRelativePath(good)) << good;
    // An empty component is refused wherever it falls, hence "/", "a//b" and "a/". "a\\..\\b"
    // holds no slash, so it is a single component and fails for its backslashes.
    for (const char* bad : {"", "/", "/etc/passwd", "a//b", "a/", "a/./b", "a/../../b", "..",
                            "a/..", "a\\..\\b", "./a", "../outside", "abs/"})
        EXPECT_FALSE(IsSafeRelativePath(bad)) << bad;
    EXPECT_FALSE(IsSafeRelativePath("a/" + std::string(256, 'n') + "/b"));
    // The count of 5 keeps the zero and the byte after it; from the bare literal the string would
    // end at "a/b" and pass.
    EXPECT_FALSE(IsSafeRelativePath(std::string("a/b\0c", 5)));
}

// Backslash and quote are escaped along with control and non-ASCII bytes, so a backslash in the
// output can only begin an escape and two different names cannot look the same.
TEST(ShownNames, EveryByteIsVisibleAndNothingDrivesTheTerminal) {
    struct Shown {
        std::string name;
        const char* quoted;
    };
    const Shown cases[] = {
        {"my notes.txt", "\"my notes.txt\""},
        {"..\\outside", "\"..\\x5Coutside\""},
        {std::string("x\0y", 3), "\"x\\x00y\""},
        {"\x1B[2J\r\n", "\"\\x1B[2J\\x0D\\x0A\""},
        {"say \"hi\"", "\"say \\x22hi\\x22\""},
        {"caf\xC3\xA9\x7F", "\"caf\\xC3\\xA9\\x7F\""},
        {"", "\"\""},
    };
    for (const Shown& c : cases)
        EXPECT_EQ(QuotedName(c.name), c.quoted);
    EXPECT_EQ(PrintableName(std::string(300, 'L'), 8), "LLLLLLLL... (300 bytes)");
    // The limit counts bytes of the name, not characters printed: 2 bytes show as 8 characters
    // here, and the total given is that of the whole name.
    EXPECT_EQ(PrintableName("\x01\x02\x03", 2), "\\x01\\x02... (3 bytes)");
    EXPECT_EQ(PrintableName(std::string(80, 'L')), std::string(80, 'L'));
}

} // namespace
