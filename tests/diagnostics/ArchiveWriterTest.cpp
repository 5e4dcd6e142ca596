// The archive writer read back by outside readers: Info-ZIP unzip and
// Python's zipfile, with the right and a wrong password.
#include "ArchiveWriter.h"
#include "OutsideReaders.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using corvtest::ReadAll;
using corvtest::WriteAll;

const std::string kPassword = "abcd40021";

// libzip sets the data-descriptor flag (bit 3) on an entry it encrypts itself
// and writes a 16-byte descriptor after its data; an entry it is handed
// encrypted carries its CRC in the encryption header instead, and neither.
constexpr long kDataDescriptorFlag = 8;
constexpr std::size_t kDataDescriptorBytes = 16;

// The central directory fields of zipread.py's "headers" lines with the
// data-descriptor flag cleared; every other field as it stands.
std::string WithoutDataDescriptorFlag(const std::string& headers) {
    std::istringstream lines(headers);
    std::string line, out;
    while (std::getline(lines, line)) {
        const std::size_t first = line.find('\t');
        const std::size_t second = line.find('\t', first + 1);
        const long flags = std::stol(line.substr(first + 1, second - first - 1));
        out += line.substr(0, first + 1) + std::to_string(flags & ~kDataDescriptorFlag) +
               line.substr(second) + "\n";
    }
    return out;
}

class ArchiveWriterTest : public testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("archive");
        mkdir((dir + "/src").c_str(), 0755);
        mkdir((dir + "/out").c_str(), 0755);
    }
    void TearDown() override { corvtest::RemoveTree(dir); }
    std::string Local(const std::string& name, const std::string& content) {
        const std::string path = dir + "/src/" + name;
        WriteAll(path, content);
        return path;
    }
    std::string dir;
};

TEST_F(ArchiveWriterTest, OutsideReadersDecryptEveryEntry) {
    struct FileCase {
        const char* entry;  // as handed to AddFile
        const char* stored; // as the readers list it
        std::string content;
    };
    const std::vector<FileCase> files = {
        {"empty.bin", "empty.bin", ""},
        {"config/FWIni.xml", "config/FWIni.xml", "<?xml version=\"1.0\"?>\r\n<Ini/>\r\n"},
        {"config\\policy\\P5 copy.xml", "config/policy/P5 copy.xml", TestBytes(5000, 1, true)},
        {"noise.bin", "noise.bin", TestBytes(1 << 20, 2, false)},
    };
    const std::vector<std::pair<const char*, const char*>> folders = {
        {"config", "config/"}, {"config\\policy", "config/policy/"}, {"empty dir/", "empty dir/"}};

    ArchiveWriter writer;
    const std::string archive = dir + "/out/a.cvd";
    ASSERT_TRUE(writer.Create(archive, kPassword));
    std::map<std::string, std::string> expectedTree;
    std::map<std::string, ZipEntryInfo> expectedList;
    for (auto [entry, stored] : folders) {
        ASSERT_TRUE(writer.AddFolder(entry)) << entry;
        expectedTree[stored] = "";
        expectedList[stored] = {false, 0, 0};
    }
    int n = 0;
    for (const FileCase& f : files) {
        ASSERT_TRUE(writer.AddFile(f.entry, Local("f" + std::to_string(n++), f.content)));
        expectedTree[f.stored] = f.content;
        expectedList[f.stored] = {true, 8, long(f.content.size())};
    }
    ASSERT_TRUE(writer.Close());

    EXPECT_EQ(PythonList(archive), expectedList);
    const RunResult test = UnzipTest(archive, kPassword);
    EXPECT_EQ(test.exitCode, 0) << test.output;
    ASSERT_EQ(UnzipExtract(archive, kPassword, dir + "/unzip").exitCode, 0);
    EXPECT_EQ(corvtest::ReadTree(dir + "/unzip"), expectedTree);
    const RunResult py = PythonExtract(archive, kPassword, dir + "/py");
    ASSERT_EQ(py.exitCode, 0) << py.output;
    EXPECT_EQ(corvtest::ReadTree(dir + "/py"), expectedTree);

    // Compressible content shrinks; the password is nowhere in the file.
    const std::string bytes = ReadAll(archive);
    EXPECT_LT(bytes.size(), (1u << 20) + 5000 + 2000);
    EXPECT_EQ(bytes.find(kPassword), std::string::npos);
    // Nothing but the archive is left in its folder.
    EXPECT_EQ(corvtest::ReadTree(dir + "/out").size(), 1u);
}

// Bytes handed over as read, deflated and encrypted while the caller goes on,
// must make the very entry that the local copy they were written to makes:
// the same method and option flags, time, mode, CRC and sizes; only the data
// descriptor of libzip's own encryption is not there.
TEST_F(ArchiveWriterTest, AnEntryFromReadBytesIsTheEntryOfItsLocalCopy) {
    const std::vector<std::pair<const char*, std::string>> files = {
        {"empty.bin", ""},
        {"one.txt", "x"},
        {"config/FWIni.xml", TestBytes(660, 6, true)},
        {"d/s/text.txt", TestBytes(200000, 7, true)},
        {"noise.bin", TestBytes(1 << 20, 8, false)},
    };
    ArchiveWriter fromFiles, fromBytes;
    const std::string a = dir + "/out/files.cvd", b = dir + "/out/bytes.cvd";
    ASSERT_TRUE(fromFiles.Create(a, kPassword));
    ASSERT_TRUE(fromBytes.Create(b, kPassword));
    std::map<std::string, std::string> expectedTree;
    int n = 0;
    for (const auto& [entry, content] : files) {
        const std::string local = dir + "/src/f" + std::to_string(n++);
        plat::FileStamp stamp;
        ASSERT_TRUE(plat::WriteFile(local, content.data(), content.size(),
                                    {plat::WriteMode::Replace, 0666, plat::Links::Keep}, &stamp));
        std::unique_ptr<unsigned char[]> data(new unsigned char[content.size() + 1]);
        std::memcpy(data.get(), content.data(), content.size());
        ASSERT_TRUE(fromFiles.AddFile(entry, local)) << entry;
        ASSERT_TRUE(fromBytes.AddFile(entry, local, std::move(data), content.size(), stamp))
            << entry;
        expectedTree[entry] = content;
    }
    ASSERT_TRUE(fromFiles.Close());
    ASSERT_TRUE(fromBytes.Close());
    // The readers make the folders of the names.
    for (const char* folder : {"config/", "d/", "d/s/"})
        expectedTree[folder] = "";

    const std::string fromBytesHeaders = PythonHeaders(b);
    EXPECT_EQ(fromBytesHeaders, WithoutDataDescriptorFlag(fromBytesHeaders));
    EXPECT_EQ(fromBytesHeaders, WithoutDataDescriptorFlag(PythonHeaders(a)));
    EXPECT_EQ(ReadAll(b).size() + files.size() * kDataDescriptorBytes, ReadAll(a).size());
    const RunResult test = UnzipTest(b, kPassword);
    EXPECT_EQ(test.exitCode, 0) << test.output;
    const RunResult py = PythonExtract(b, kPassword, dir + "/py");
    ASSERT_EQ(py.exitCode, 0) << py.output;
    EXPECT_EQ(corvtest::ReadTree(dir + "/py"), expectedTree);
}

// Every entry's encryption starts from a header of random bytes: entries of
// the same bytes, under the same password, must not be stored as the same
// bytes (a fixed header would give them one key stream), whether the workers
// or libzip encrypted them, and each must still decrypt.
TEST_F(ArchiveWriterTest, EntriesOfTheSameBytesAreStoredEachWithItsOwnKeyStream) {
    const std::string content = TestBytes(70000, 9, true);
    ArchiveWriter writer;
    const std::string archive = dir + "/out/same.cvd";
    ASSERT_TRUE(writer.Create(archive, kPassword));
    std::map<std::string, std::string> expectedTree;
    for (int n = 0; n < 4; ++n) {
        const std::string entry = "copy" + std::to_string(n) + ".txt";
        const std::string local = dir + "/src/" + entry;
        plat::FileStamp stamp;
        ASSERT_TRUE(plat::WriteFile(local, content.data(), content.size(),
                                    {plat::WriteMode::Replace, 0666, plat::Links::Keep}, &stamp));
        if (n % 2 == 0) {
            std::unique_ptr<unsigned char[]> data(new unsigned char[content.size()]);
            std::memcpy(data.get(), content.data(), content.size());
            ASSERT_TRUE(writer.AddFile(entry, local, std::move(data), content.size(), stamp));
        } else {
            ASSERT_TRUE(writer.AddFile(entry, local));
        }
        expectedTree[entry] = content;
    }
    ASSERT_TRUE(writer.Close());

    const std::map<std::string, std::string> stored = PythonStoredBytes(archive);
    ASSERT_EQ(stored.size(), 4u);
    std::set<std::string> headers, bodies;
    for (const auto& [name, hex] : stored) {
        ASSERT_GT(hex.size(), 24u) << name;
        headers.insert(hex.substr(0, 24));
        bodies.insert(hex.substr(24));
    }
    EXPECT_EQ(headers.size(), 4u);
    EXPECT_EQ(bodies.size(), 4u);
    const RunResult py = PythonExtract(archive, kPassword, dir + "/py");
    ASSERT_EQ(py.exitCode, 0) << py.output;
    EXPECT_EQ(corvtest::ReadTree(dir + "/py"), expectedTree);
}

// Many entries handed over at once are deflated side by side, each worker
// going from one file to the next with the same stream: every entry must
// still be the one its local copy makes, whatever worker took it and
// whatever that worker deflated before.
TEST_F(ArchiveWriterTest, EntriesDeflatedSideBySideAreEachTheEntryOfItsLocalCopy) {
    ArchiveWriter fromFiles, fromBytes;
    const std::string a = dir + "/out/files.cvd", b = dir + "/out/bytes.cvd";
    ASSERT_TRUE(fromFiles.Create(a, kPassword));
    ASSERT_TRUE(fromBytes.Create(b, kPassword));
    std::map<std::string, std::string> expectedTree;
    for (unsigned n = 0; n < 64; ++n) {
        // Large after small and text after noise, so that a stream that
        // kept anything of its last file would show in the next one.
        const std::size_t size = n % 4 == 0 ? 300000 + n : 1 + n * 97;
        const std::string content = TestBytes(size, 100 + n, n % 3 != 0);
        const std::string entry = "d" + std::to_string(n % 5) + "/f" + std::to_string(n);
        const std::string local = dir + "/src/f" + std::to_string(n);
        plat::FileStamp stamp;
        ASSERT_TRUE(plat::WriteFile(local, content.data(), content.size(),
                                    {plat::WriteMode::Replace, 0666, plat::Links::Keep}, &stamp));
        std::unique_ptr<unsigned char[]> data(new unsigned char[content.size()]);
        std::memcpy(data.get(), content.data(), content.size());
        ASSERT_TRUE(fromFiles.AddFile(entry, local)) << entry;
        ASSERT_TRUE(fromBytes.AddFile(entry, local, std::move(data), content.size(), stamp))
            << entry;
        expectedTree[entry] = content;
        expectedTree["d" + std::to_string(n % 5) + "/"] = "";
    }
    ASSERT_TRUE(fromFiles.Close());
    ASSERT_TRUE(fromBytes.Close());

    EXPECT_EQ(PythonHeaders(b), WithoutDataDescriptorFlag(PythonHeaders(a)));
    const RunResult test = UnzipTest(b, kPassword);
    EXPECT_EQ(test.exitCode, 0) << test.output;
    const RunResult py = PythonExtract(b, kPassword, dir + "/py");
    ASSERT_EQ(py.exitCode, 0) << py.output;
    EXPECT_EQ(corvtest::ReadTree(dir + "/py"), expectedTree);
}

TEST_F(ArchiveWriterTest, WrongPasswordsAreRefusedByBothReaders) {
    ArchiveWriter writer;
    const std::string archive = dir + "/out/a.cvd";
    ASSERT_TRUE(writer.Create(archive, kPassword));
    ASSERT_TRUE(writer.AddFolder("d"));
    ASSERT_TRUE(writer.AddFile("d/one.txt", Local("one", TestBytes(3000, 3, true))));
    ASSERT_TRUE(writer.AddFile("two.bin", Local("two", TestBytes(3000, 4, false))));
    ASSERT_TRUE(writer.Close());
    for (const char* wrong : {"abcd4002", "abcd400210", "Abcd40021", "", "zzzz40021"}) {
        SCOPED_TRACE(wrong);
        EXPECT_NE(UnzipTest(archive, wrong).exitCode, 0);
        EXPECT_NE(PythonExtract(archive, wrong, dir + "/py").exitCode, 0);
    }
}

// Whatever has the archive's name (an earlier archive, a link, the names
// after it taken too) is never replaced or followed: the closed archive takes
// the first free name of "<stem>_<n><ext>", and until the close only its
// temporary file is beside them.
TEST_F(ArchiveWriterTest, WhatHasTheNameStaysAndTheArchiveTakesTheNextFreeOne) {
    const std::string out = dir + "/out";
    const std::string target = dir + "/src/target.txt";
    WriteAll(target, "not an archive");
    const std::string earlier = TestBytes(100000, 5, false);
    struct Case {
        const char* what;
        std::vector<std::string> taken; // names in out before the run; "->" = a link
        std::string path;               // asked for
        std::string expected;           // where the archive lands
    };
    const std::vector<Case> cases = {
        {"nothing there", {}, "a.cvd", "a.cvd"},
        {"an earlier archive", {"a.cvd"}, "a.cvd", "a_2.cvd"},
        {"a link", {"->a.cvd"}, "a.cvd", "a_2.cvd"},
        {"the next names too", {"a.cvd", "a_2.cvd", "->a_3.cvd"}, "a.cvd", "a_4.cvd"},
        {"a partial name",
         {"V1_FW2_T_partial.cvd"},
         "V1_FW2_T_partial.cvd",
         "V1_FW2_T_partial_2.cvd"},
        {"no extension", {"plain"}, "plain", "plain_2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        corvtest::RemoveTree(out);
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        for (const std::string& name : c.taken) {
            if (name.rfind("->", 0) == 0)
                ASSERT_EQ(symlink(target.c_str(), (out + "/" + name.substr(2)).c_str()), 0);
            else
                WriteAll(out + "/" + name, earlier);
        }
        const auto before = corvtest::ReadTree(out);
        ArchiveWriter writer;
        ASSERT_TRUE(writer.Create(out + "/" + c.path, kPassword));
        ASSERT_TRUE(writer.AddFile("only.txt", Local("only", "just this")));
        EXPECT_EQ(corvtest::ReadTree(out).size(), before.size() + 1) << "the temporary file";
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(writer.Path(), out + "/" + c.expected);
        EXPECT_EQ(PythonList(writer.Path()),
                  (std::map<std::string, ZipEntryInfo>{{"only.txt", {true, 8, 9}}}));
        EXPECT_EQ(UnzipTest(writer.Path(), kPassword).exitCode, 0);
        auto after = corvtest::ReadTree(out);
        ASSERT_EQ(after.erase(c.expected), 1u);
        EXPECT_EQ(after, before) << "everything that was there is as it was";
        EXPECT_EQ(ReadAll(target), "not an archive");
        for (const std::string& name : c.taken) {
            struct stat st;
            const bool link = name.rfind("->", 0) == 0;
            ASSERT_EQ(lstat((out + "/" + (link ? name.substr(2) : name)).c_str(), &st), 0);
            EXPECT_EQ(S_ISLNK(st.st_mode), link) << name;
        }
    }
}

// Archives closed at the same moment under one name each get their own.
TEST_F(ArchiveWriterTest, ArchivesClosedAtOnceNeverShareAName) {
    constexpr int kWriters = 6;
    std::vector<std::unique_ptr<ArchiveWriter>> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::make_unique<ArchiveWriter>());
        ASSERT_TRUE(writers.back()->Create(dir + "/out/a.cvd", kPassword));
        ASSERT_TRUE(
            writers.back()->AddFile("n.txt", Local("n" + std::to_string(i), std::to_string(i))));
    }
    std::vector<std::thread> closing;
    std::vector<int> closed(kWriters, 0);
    for (int i = 0; i < kWriters; ++i)
        closing.emplace_back([&, i] { closed[i] = writers[i]->Close(); });
    for (std::thread& t : closing)
        t.join();
    std::set<std::string> names;
    for (int i = 0; i < kWriters; ++i) {
        ASSERT_TRUE(closed[i]) << i;
        names.insert(writers[i]->Path());
        const std::string extracted = dir + "/x" + std::to_string(i);
        ASSERT_EQ(PythonExtract(writers[i]->Path(), kPassword, extracted).exitCode, 0);
        EXPECT_EQ(ReadAll(extracted + "/n.txt"), std::to_string(i));
    }
    EXPECT_EQ(names.size(), size_t(kWriters));
    EXPECT_EQ(corvtest::ReadTree(dir + "/out").size(), size_t(kWriters)) << "no temporary file";
}

TEST_F(ArchiveWriterTest, UnusablePathsAndOrderFail) {
    ArchiveWriter writer;
    for (const std::string& bad : {dir + "/missing/a.cvd", dir + "/out", std::string()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(writer.Create(bad, kPassword));
        EXPECT_FALSE(writer.AddFolder("d"));
        EXPECT_FALSE(writer.AddFile("f", Local("f", "x")));
        EXPECT_FALSE(writer.Close());
    }
    ASSERT_TRUE(writer.Create(dir + "/out/a.cvd", kPassword));
    EXPECT_FALSE(writer.Create(dir + "/out/b.cvd", kPassword)) << "one archive at a time";
    ASSERT_TRUE(writer.Close());
    EXPECT_FALSE(writer.Close());
}

TEST_F(ArchiveWriterTest, ALocalFileGoneBeforeCloseFailsTheArchiveAndLeavesNothing) {
    ArchiveWriter writer;
    const std::string archive = dir + "/out/a.cvd";
    ASSERT_TRUE(writer.Create(archive, kPassword));
    const std::string local = Local("vanishing", "data");
    const bool added = writer.AddFile("v.txt", local);
    unlink(local.c_str());
    // Either step may notice; the archive must never close as if complete.
    EXPECT_FALSE(added && writer.Close());
    EXPECT_FALSE(writer.AddFile("missing.txt", dir + "/src/never-there"));
    writer.Abandon();
    EXPECT_TRUE(corvtest::ReadTree(dir + "/out").empty());
}

TEST_F(ArchiveWriterTest, AnArchiveNotClosedLeavesTheFolderAsItWas) {
    const std::string earlier = dir + "/out/a.cvd";
    WriteAll(earlier, "the archive of an earlier run");
    for (bool explicitly : {false, true}) {
        SCOPED_TRACE(explicitly ? "abandoned" : "destroyed");
        ArchiveWriter writer;
        ASSERT_TRUE(writer.Create(earlier, kPassword));
        ASSERT_TRUE(writer.AddFile("f.txt", Local("f", "content")));
        if (explicitly) {
            writer.Abandon();
            writer.Abandon(); // again: nothing more happens
            EXPECT_FALSE(writer.Close());
        }
    }
    {
        // Abandoned while bytes handed over are still being deflated.
        ArchiveWriter writer;
        ASSERT_TRUE(writer.Create(earlier, kPassword));
        for (int i = 0; i < 8; ++i) {
            const std::string content = TestBytes(1 << 20, unsigned(10 + i), i % 2 == 0);
            const std::string local = Local("g" + std::to_string(i), content);
            std::unique_ptr<unsigned char[]> data(new unsigned char[content.size()]);
            std::memcpy(data.get(), content.data(), content.size());
            ASSERT_TRUE(writer.AddFile("g" + std::to_string(i), local, std::move(data),
                                       content.size(), plat::FileStamp{0100644, 0}));
        }
    }
    EXPECT_EQ(corvtest::ReadTree(dir + "/out"),
              (std::map<std::string, std::string>{{"a.cvd", "the archive of an earlier run"}}));
}

} // namespace
