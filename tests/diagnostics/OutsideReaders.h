// Test helpers: run the outside zip readers (Info-ZIP unzip, Python's
// zipfile) on an archive; folder trees are read back with corvtest::ReadTree.
#pragma once

#include <map>
#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;  // -1 when the program could not be run or was killed
    std::string output; // stdout and stderr together
};

// Runs argv[0] (looked up in PATH) with the arguments and waits for it.
RunResult Run(const std::vector<std::string>& argv);

// unzip -P password -t archive.
RunResult UnzipTest(const std::string& archive, const std::string& password);
// unzip -P password -d dest archive (dest is created).
RunResult UnzipExtract(const std::string& archive, const std::string& password,
                       const std::string& dest);
// Python's zipfile, decrypting every entry into dest.
RunResult PythonExtract(const std::string& archive, const std::string& password,
                        const std::string& dest);

struct ZipEntryInfo {
    bool encrypted;
    int method; // 0 stored, 8 deflate
    long size;
    bool operator==(const ZipEntryInfo& o) const {
        return encrypted == o.encrypted && method == o.method && size == o.size;
    }
};
// The archive's entries by name, as Python's zipfile lists them (no password).
std::map<std::string, ZipEntryInfo> PythonList(const std::string& archive);
// The names of the archive's entries in the order they are stored, repeats
// included, as Python's zipfile lists them.
std::vector<std::string> PythonEntryNames(const std::string& archive);
// Every central directory field of every entry as zipfile reads it, one
// line per entry, the entry's offset left out.
std::string PythonHeaders(const std::string& archive);

// The stored (encrypted) bytes of every entry in hex, by name.
std::map<std::string, std::string> PythonStoredBytes(const std::string& archive);

// A fresh folder under the build's temporary area; removed by
// corvtest::RemoveTree.
std::string MakeTempDir(const char* tag);
// Deterministic bytes: compressible text when `compressible`, else noise.
std::string TestBytes(std::size_t size, unsigned seed, bool compressible);
