// The diagnostics archive file: a standard zip whose file entries are
// deflated and encrypted with the traditional zip password encryption, and
// whose folder entries carry no data and no encryption. The only code that
// knows which zip library does the work.
#pragma once

#include "platform/LocalDirs.h"

#include <cstddef>
#include <memory>
#include <string>

struct zip;
struct zip_source;
class EntryCompressor;

class ArchiveWriter {
public:
    ArchiveWriter();
    // An archive that was not closed is abandoned: the file made by Create
    // stays as it is (empty) and nothing more is written.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Creates the archive file at path, replacing an existing file; false
    // when it cannot be created for writing, or when an archive is open.
    bool Create(const std::string& path, const std::string& password);

    // Appends a folder entry; a trailing "/" is added when missing and
    // backslashes become "/".
    bool AddFolder(const std::string& entryName);

    // Appends a file entry with the whole content of the local file,
    // encrypted under the archive's password; backslashes in the name
    // become "/". The content is taken when the archive is closed, so the
    // local file must stay until Close.
    bool AddFile(const std::string& entryName, const std::string& localPath);

    // The same for a local file just written from data (size bytes; stamp
    // as the write reported it). The entry is the one the first form would
    // make of that file, but its content is deflated from data in the
    // background from now on, while the caller goes on reading, instead of
    // all at Close. The archive keeps data until Close.
    bool AddFile(const std::string& entryName, const std::string& localPath,
                 std::unique_ptr<unsigned char[]> data, std::size_t size,
                 const plat::LocalFileStamp& stamp);

    // Compresses and encrypts the entries, writes the central directory and
    // closes the file; false when that cannot be done (the archive is then
    // abandoned).
    bool Close();

private:
    void Abandon();
    // Adds a file entry of the source's content, deflated and encrypted;
    // the source is the archive's from then on, or freed on failure.
    bool AddEntry(const std::string& entryName, zip_source* source);

    zip* m_archive = nullptr;
    std::unique_ptr<EntryCompressor> m_compressor; // started with the first entry
    std::string m_password;
    std::string m_path; // of the archive being written
};
