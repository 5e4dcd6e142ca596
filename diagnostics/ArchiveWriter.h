// The diagnostics archive file: a standard zip whose file entries are
// deflated and encrypted with the traditional zip password encryption, and
// whose folder entries carry no data and no encryption. The only code that
// knows which zip library does the work.
#pragma once

#include <string>

struct zip;

class ArchiveWriter {
public:
    ArchiveWriter() = default;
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

    // Compresses and encrypts the entries, writes the central directory and
    // closes the file; false when that cannot be done (the archive is then
    // abandoned).
    bool Close();

private:
    void Abandon();

    zip* m_archive = nullptr;
    std::string m_password;
    std::string m_path; // of the archive being written
};
