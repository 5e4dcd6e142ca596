// Entry names as the archive reader lists them, from archives that Python's
// zipfile writes and the test then gives zero bytes in names: which entries
// hold one, wherever the central directory lies and however it ends.
#include "ArchiveReader.h"
#include "OutsideReaders.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes argv[1] with one entry per further argument (a "~" in a name
// becomes a zero byte in both places the archive stores the name); argv[2]
// "1" gives it zip64 end records, argv[3] is the archive comment.
const char* const kWriter = R"(
import sys, zipfile
path, zip64, comment, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
if zip64 == "1":
    zipfile.ZIP_FILECOUNT_LIMIT = 0
with zipfile.ZipFile(path, "w") as z:
    z.comment = comment.encode()
    for name in names:
        z.writestr(name, "" if name.endswith("/") else "x")
data = open(path, "rb").read()
for name in names:
    raw = name.encode()
    if b"~" in raw:
        if data.count(raw) != 2:
            sys.exit("name %s is not stored twice" % name)
        data = data.replace(raw, raw.replace(b"~", b"\0"))
open(path, "wb").write(data)
)";

struct Listed {
    std::string name;
    bool folder;
    bool nameHasZero;
    bool operator==(const Listed& o) const {
        return name == o.name && folder == o.folder && nameHasZero == o.nameHasZero;
    }
};

std::ostream& operator<<(std::ostream& out, const Listed& e) {
    return out << '"' << e.name << '"' << (e.folder ? " folder" : "")
               << (e.nameHasZero ? " zero" : "");
}

TEST(ArchiveReaderTest, ZeroBytesInNamesAreMarkedWhereverTheDirectoryLies) {
    const std::vector<std::string> names = {"a~b.txt", "~lead.txt", "tail~", "plain.txt", "dir~x/"};
    const std::vector<Listed> listed = {{"a b.txt", false, true},
                                        {" lead.txt", false, true},
                                        {"tail ", false, true},
                                        {"plain.txt", false, false},
                                        {"dir x/", true, true}};
    struct Case {
        const char* what;
        bool zip64;
        std::string comment;
        std::vector<std::string> names;
        std::vector<Listed> listed;
    };
    const std::vector<Case> cases = {
        {"no entries", false, "", {}, {}},
        {"no entries, zip64", true, "", {}, {}},
        {"plain end record", false, "", names, listed},
        {"zip64 end records", true, "", names, listed},
        {"archive comment", false, "a comment\nwith PK in it", names, listed},
        {"zip64 and comment", true, "c", {"x~y"}, {{"x y", false, true}}},
        {"no zero byte",
         false,
         "",
         {"one", "two/"},
         {{"one", false, false}, {"two/", true, false}}},
    };
    const std::string dir = MakeTempDir("reader");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/" + std::to_string(n++) + ".zip";
        std::vector<std::string> argv = {"python3",           "-c",     kWriter, path,
                                         c.zip64 ? "1" : "0", c.comment};
        argv.insert(argv.end(), c.names.begin(), c.names.end());
        const RunResult made = ::Run(argv);
        ASSERT_EQ(made.exitCode, 0) << made.output;

        ArchiveReader reader;
        const ArchiveReader::Status opened = reader.Open(path);
        EXPECT_EQ(opened, ArchiveReader::Status::Ok);
        if (opened != ArchiveReader::Status::Ok)
            continue;
        std::vector<Listed> got;
        for (const ArchiveReader::Entry& e : reader.Entries())
            got.push_back({e.name, e.folder, e.nameHasZero});
        EXPECT_EQ(got, c.listed);
    }
    corvtest::RemoveTree(dir);
}

} // namespace
