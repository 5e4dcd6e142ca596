// The diagnostics archive file: a standard zip whose file entries are
// deflated and encrypted with the traditional zip password encryption, and
// whose folder entries carry no data and no encryption. The only code that
// knows which zip library does the work.
//
// The archive is written under a temporary name beside its path and takes
// its name only once it was closed whole, and never the name of an entry that
// is there: an earlier archive of the same name always stays as it was, and
// an archive that is abandoned (or whose program ends for an interrupt)
// leaves nothing behind.
#pragma once

#include "platform/Files.h"
#include "platform/Interrupts.h"
#include "platform/ZeroedPages.h"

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
    bool AddFile(const std::string& entryName, const std::string& localPath, plat::Bytes data,
                 std::size_t size, const plat::FileStamp& stamp);

    // Whether Close still reads local files (entries of the first AddFile
    // form); when not, they may go before or while the archive is closed.
    bool ReadsLocalFiles() const { return m_readsLocalFiles; }

    // Changes where Close puts the archive: another path in the same folder.
    void SetPath(const std::string& path) { m_path = path; }

    // Where the archive is (after Close) or is to go.
    const std::string& Path() const { return m_path; }

    // Compresses and encrypts the entries, writes the central directory and
    // gives the finished file the path, or when an entry has that name the
    // first free one of "<stem>_2<ext>", "<stem>_3<ext>", ... (ext the path's
    // extension: "V1_FW2_T.cvd" -> "V1_FW2_T_2.cvd"), which Path() then
    // tells. Nothing is ever replaced, and archives closed at once never get
    // one name. False when that cannot be done: the archive is then
    // abandoned.
    bool Close();

    // Drops the archive: nothing more is written, the temporary file is
    // removed and the path keeps what it had. Safe to repeat.
    void Abandon();

private:
    void Forget();
    // Adds a file entry of the source's content, deflated and encrypted;
    // the source is the archive's from then on, or freed on failure.
    // encrypted: the source's data comes encrypted with the password.
    bool AddEntry(const std::string& entryName, zip_source* source, bool encrypted = false);

    zip* m_archive = nullptr;
    std::unique_ptr<EntryCompressor> m_compressor; // started with the first entry
    bool m_readsLocalFiles = false;
    std::string m_password;
    std::string m_path;     // where the closed archive goes
    std::string m_tempPath; // the file being written; empty when there is none
    // Removes the temporary file when the program ends for an interrupt.
    std::unique_ptr<plat::InterruptCleanup> m_tempCleanup;
};
