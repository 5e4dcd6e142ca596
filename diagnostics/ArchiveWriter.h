// The diagnostics archive file: a standard zip whose file entries are
// deflated and encrypted with the traditional zip password encryption, and
// whose folder entries carry no data and no encryption. The only code that
// knows which zip library does the work.
//
// The archive is written under a temporary name beside its path and takes
// the path only once it was closed whole: until then whatever the path named
// (an earlier archive of the same name) stays as it was, and an archive that
// is abandoned leaves nothing behind.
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
    // An archive that was not closed is abandoned: its temporary file is
    // removed and the path is left as it was.
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Starts the archive that Close puts at path: creates its temporary file
    // "<path>.part-XXXXXX" exclusively in the same folder. False when that
    // file cannot be created, when path is a folder (it could never be
    // replaced), or when an archive is open.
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
    // all at Close. The archive keeps data until Close and does not read
    // the local file again.
    bool AddFile(const std::string& entryName, const std::string& localPath,
                 std::unique_ptr<unsigned char[]> data, std::size_t size,
                 const plat::LocalFileStamp& stamp);

    // Whether Close still reads local files (entries of the first AddFile
    // form); when not, they may go before or while the archive is closed.
    bool ReadsLocalFiles() const { return m_readsLocalFiles; }

    // Changes where Close puts the archive: another path in the same folder.
    void SetPath(const std::string& path) { m_path = path; }

    // Compresses and encrypts the entries, writes the central directory and
    // puts the finished file at the path, replacing what was there. False
    // when that cannot be done: the archive is then abandoned.
    bool Close();

    // Drops the archive: nothing more is written, the temporary file is
    // removed and the path keeps what it had. Safe to repeat.
    void Abandon();

private:
    void Forget();
    // Adds a file entry of the source's content, deflated and encrypted;
    // the source is the archive's from then on, or freed on failure.
    bool AddEntry(const std::string& entryName, zip_source* source);

    zip* m_archive = nullptr;
    std::unique_ptr<EntryCompressor> m_compressor; // started with the first entry
    bool m_readsLocalFiles = false;
    std::string m_password;
    std::string m_path;     // where the closed archive goes
    std::string m_tempPath; // the file being written; empty when there is none
};
