// POSIX half of the local files: lstat/fstatat for what is there, O_NOFOLLOW
// and O_EXCL where a link must not be followed, mkstemp + fsync + rename for
// atomic replacement, rename without replacing (or link) for a new name.
#include "platform/Files.h"

#include "platform/posix/FileHandle.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

using posixio::FileHandle;

namespace {

std::string Join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".", so the result can
// always be opened as a folder.
std::string DirName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Describe(const struct stat& st, PathInfo& out) {
    if (S_ISREG(st.st_mode))
        out.kind = EntryKind::File;
    else if (S_ISDIR(st.st_mode))
        out.kind = EntryKind::Directory;
    else if (S_ISLNK(st.st_mode))
        out.kind = EntryKind::Link;
    else
        out.kind = EntryKind::Other;
    // Only a regular file reports its size; for folders, links and the rest it is set to 0.
    out.size = out.kind == EntryKind::File ? static_cast<uint64_t>(st.st_size) : 0;
    out.mtime = static_cast<int64_t>(st.st_mtime);
}

// ENOTDIR belongs here too: when a parent in the path is not a folder, nothing can exist below it.
bool IsGone(int err) {
    return err == ENOENT || err == ENOTDIR;
}

// Flushes what is at path (never through a link) to the disk.
bool SyncPath(const std::string& path, int flags) {
    FileHandle file = FileHandle::Open(path.c_str(), flags | O_RDONLY | O_NOFOLLOW);
    if (!file.IsOpen())
        return false;
    const bool synced = file.Sync();
    // Close comes first so that its own error is seen even when the sync has already failed.
    return file.Close() && synced;
}

// One read, repeated when a signal interrupts it: the count read, 0 at the
// end, -1 on failure.
ssize_t ReadSome(const FileHandle& file, void* into, size_t size) {
    for (;;) {
        const ssize_t n = ::read(file.Fd(), into, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// Collects into a local buffer and swaps it into out only at the very end, so every failure leaves
// out empty rather than holding half a file. Bytes may be a string or a byte vector.
template <typename Bytes>
ReadResult ReadInto(const std::string& path, Bytes& out, const ReadRule& rule) {
    out.clear();
    int flags = O_RDONLY;
    if (rule.links == Links::Keep)
        flags |= O_NOFOLLOW;
    // Opening a FIFO for reading would otherwise wait for a writer. With O_NONBLOCK the open
    // returns and the type check below can refuse it.
    if (rule.regularOnly)
        flags |= O_NONBLOCK;
    FileHandle file = FileHandle::Open(path.c_str(), flags);
    if (!file.IsOpen())
        return ReadResult::OpenFailed;
    Bytes data;
    size_t got = 0;
    if (rule.regularOnly) {
        struct stat st {};
        // Asks the open descriptor, not the path, so the file checked is the file read even if the
        // name is replaced meanwhile.
        if (::fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode))
            return ReadResult::OpenFailed;
        if (static_cast<uint64_t>(st.st_size) > rule.maxBytes)
            return ReadResult::TooLarge;
        // The size the file has now is read straight into place; the loop
        // below then finds its end (or what it grew by).
        data.resize(static_cast<size_t>(st.st_size));
        while (got < data.size()) {
            const ssize_t n = ReadSome(file, &data[got], data.size() - got);
            if (n < 0)
                return ReadResult::ReadFailed;
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        // Drops the unread tail when the file shrank after its size was taken.
        data.resize(got);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ReadSome(file, buffer, sizeof buffer);
        if (n < 0)
            return ReadResult::ReadFailed;
        if (n == 0)
            break;
        // data never holds more than maxBytes here, so the subtraction cannot wrap. With maxBytes
        // 100 and 90 bytes already read, a further 20 exceed the 10 left and the read ends as
        // TooLarge. For input that need not be a regular file, this is the only size limit.
        if (static_cast<uint64_t>(n) > rule.maxBytes - data.size())
            return ReadResult::TooLarge; // it grew while being read
        data.insert(data.end(), buffer, buffer + n);
    }
    out.swap(data);
    return ReadResult::Ok;
}

} // namespace

// A missing entry is an answer, not a failure: the result is true and out keeps its defaults apart
// from the name. False is left for other errors, such as a parent that may not be searched. When
// links are followed, a link without a target counts as missing.
bool StatPath(const std::string& path, PathInfo& out, Links links) {
    out = PathInfo{};
    out.name = BaseName(path);
    struct stat st;
    const int rc = links == Links::Keep ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
    if (rc != 0) {
        if (IsGone(errno))
            return true;
        return false;
    }
    Describe(st, out);
    return true;
}

// Looks at the entry itself, so a link whose target is gone still exists here.
bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path, Links links) {
    PathInfo info;
    return StatPath(path, info, links) && info.kind == EntryKind::Directory;
}

// Needs write and search permission together, since adding an entry to a folder takes both.
// AT_EACCESS asks for the effective user, the one that later file calls are judged by.
bool FolderWritable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool RealPath(const std::string& path, std::string& out) {
    // With a null buffer realpath allocates the result itself, which is why it is freed below. It
    // fails when any part of the path does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    out = resolved;
    std::free(resolved);
    return true;
}

bool MakeFolder(const std::string& path, unsigned mode) {
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0)
        return true;
    struct stat st;
    // A folder already there is success, but a link to a folder is not, because lstat sees the
    // link. errno has to be tested before lstat can overwrite it.
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolders(const std::string& path, unsigned mode) {
    if (path.empty())
        return false;
    // Starts at 1 to pass over a leading slash: "/a/b/c" makes "/a", then "/a/b", and the last
    // part is made after the loop. A parent that exists as a plain file passes as EEXIST here, but
    // the next mkdir below it fails.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        const std::string parent = path.substr(0, pos);
        if (::mkdir(parent.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
    }
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
        return false;
    // EEXIST above may have meant a file, so the end result is checked. Unlike MakeFolder, this
    // accepts a link to a folder.
    return IsFolder(path, Links::Follow);
}

bool CreateUniqueFolder(const std::string& prefix, std::string& path) {
    // mkdtemp's mkdir neither follows nor reuses what is at a name.
    std::string name = prefix + "XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer; path is
    // set only on success.
    if (!::mkdtemp(&name[0]))
        return false;
    path = name;
    return true;
}

bool RemoveFolder(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

ListResult ListFolder(const std::string& path, std::vector<PathInfo>& out) {
    out.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir)
        return ListResult::OpenFailed;
    for (;;) {
        // readdir returns null both at the end and on error, and leaves errno alone at the end.
        // Only clearing it before each call tells the two apart.
        errno = 0;
        const struct dirent* de = ::readdir(dir.get());
        if (!de)
            return errno == 0 ? ListResult::Ok : ListResult::ReadFailed;
        PathInfo entry;
        entry.name = de->d_name;
        if (entry.name == "." || entry.name == "..")
            continue;
        struct stat st;
        // Looks the name up relative to the open folder, so renaming the folder meanwhile does no
        // harm. Links are described as links, which keeps ClearFolder and CopyTree from walking
        // through them. An entry that vanished since readdir stays in the list as Missing.
        if (::fstatat(::dirfd(dir.get()), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            Describe(st, entry);
        else
            entry.kind = IsGone(errno) ? EntryKind::Missing : EntryKind::Unknown;
        out.push_back(entry);
    }
}

bool ClearFolder(const std::string& path) {
    std::vector<PathInfo> entries;
    if (ListFolder(path, entries) != ListResult::Ok)
        return false;
    bool ok = true;
    for (const PathInfo& e : entries) {
        const std::string child = Join(path, e.name);
        if (e.kind == EntryKind::Missing || e.kind == EntryKind::Unknown)
            continue;
        // The removal stands before "&& ok" on purpose: one failure is remembered but does not
        // stop the remaining entries from being removed. A subfolder must be emptied first because
        // rmdir takes only empty ones.
        if (e.kind == EntryKind::Directory)
            ok = ClearFolder(child) && RemoveFolder(child) && ok;
        else
            ok = RemoveFile(child) && ok;
    }
    return ok;
}

// The folder "to" must exist already, as only subfolders are made here. Links and special files
// are passed over without an error. The first failure ends the copy and leaves what was copied so
// far.
bool CopyTree(const std::string& from, const std::string& to) {
    std::vector<PathInfo> entries;
    if (ListFolder(from, entries) != ListResult::Ok)
        return false;
    for (const PathInfo& e : entries) {
        const std::string src = Join(from, e.name), dst = Join(to, e.name);
        if (e.kind == EntryKind::Directory) {
            if (!MakeFolder(dst, 0755) || !CopyTree(src, dst))
                return false;
        } else if (e.kind == EntryKind::File) {
            std::vector<uint8_t> data;
            // Links::Keep and the regular-file rule make the read fail if the entry was swapped
            // for a link or a FIFO after the listing. Each file is held in memory whole, with no
            // size limit.
            if (ReadFile(src, data, {UINT64_MAX, Links::Keep, true}) != ReadResult::Ok ||
                !WriteFileAtomic(dst, data.data(), data.size(), ".copy-"))
                return false;
        }
    }
    return true;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

ReadResult ReadFile(const std::string& path, std::vector<uint8_t>& out, const ReadRule& rule) {
    return ReadInto(path, out, rule);
}

ReadResult ReadFile(const std::string& path, std::string& out, const ReadRule& rule) {
    return ReadInto(path, out, rule);
}

bool WriteFile(const std::string& path, const void* data, size_t size, const WriteRule& rule) {
    return WriteFile(path, data, size, rule, nullptr);
}

// Replace and Append work on the file in place, so a failure can leave it truncated or partly
// written; WriteFileAtomic avoids that. A given stamp is taken from the still open descriptor
// after the write, so it describes this very file.
bool WriteFile(const std::string& path, const void* data, size_t size, const WriteRule& rule,
               FileStamp* stamp) {
    int flags = O_WRONLY | O_CREAT;
    bool ours = false; // made here, so removed again on failure
    switch (rule.mode) {
    case WriteMode::Replace:
        flags |= O_TRUNC;
        break;
    case WriteMode::Append:
        flags |= O_APPEND;
        break;
    case WriteMode::Fresh:
        // When it is someone else's entry in a sticky folder the unlink
        // fails, and the exclusive create below refuses it.
        (void)::unlink(path.c_str());
        [[fallthrough]];
    case WriteMode::CreateNew:
        flags |= O_EXCL | O_NOFOLLOW;
        // The exclusive create guarantees that the file is new, so deleting it after a failure
        // cannot destroy older content.
        ours = true;
        break;
    }
    if (rule.links == Links::Keep)
        flags |= O_NOFOLLOW;
    FileHandle file = FileHandle::Open(path.c_str(), flags, rule.permissions);
    if (!file.IsOpen())
        return false;
    bool written = file.WriteAll(data, size);
    struct stat st;
    if (written && stamp) {
        written = ::fstat(file.Fd(), &st) == 0;
        if (written) {
            stamp->mode = static_cast<uint32_t>(st.st_mode);
            stamp->modified = st.st_mtime;
        }
    }
    // Close is called even after a failed write, and an error it reports also fails the whole
    // call.
    if (file.Close() && written)
        return true;
    if (ours)
        ::unlink(path.c_str());
    return false;
}

bool CreateUniqueFile(const std::string& prefix, std::string& path) {
    // The tail only has to differ from what is there: the exclusive create
    // decides, and a taken name just moves on to the next.
    static std::atomic<unsigned long> counter{0};
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long seed =
        static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 16);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tail[32];
        // The mask keeps 24 bits, which is six hex digits. With a seed of 0 the first two counter
        // values give "001eef" and "003dde". The shared atomic counter gives concurrent threads
        // different steps.
        std::snprintf(tail, sizeof tail, "%06lx", (seed + 7919ul * ++counter) & 0xFFFFFFul);
        const std::string candidate = prefix + tail;
        FileHandle file =
            FileHandle::Open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (file.IsOpen()) {
            path = candidate;
            if (file.Close())
                return true;
            ::unlink(candidate.c_str());
            return false;
        }
        // Only a taken name is worth another try; other errors, such as a missing folder, would
        // repeat on each attempt.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool MoveFileIntoPlace(const std::string& from, const std::string& to) {
    // The content is synced before the rename, so after a crash the new name does not stand for
    // data that never reached the disk. An existing file at "to" is replaced.
    if (!SyncPath(from, 0) || ::rename(from.c_str(), to.c_str()) != 0)
        return false;
    // The move is made; a folder that cannot be synced only leaves it to
    // the system to write the folder later.
    (void)SyncPath(DirName(to), O_DIRECTORY);
    return true;
}

MoveResult MoveFileToNewName(const std::string& from, const std::string& to) {
    if (!SyncPath(from, 0))
        return MoveResult::Failed;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            return MoveResult::NameTaken;
        // File systems without the no-replace rename: a hard link is made
        // only where no entry is, which decides the race just as well.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return MoveResult::Failed;
        // Until the unlink that follows, the file has both names. A failure to remove the old one
        // is ignored, as the new name is already in place.
        if (::link(from.c_str(), to.c_str()) != 0)
            return errno == EEXIST ? MoveResult::NameTaken : MoveResult::Failed;
        (void)::unlink(from.c_str());
    }
    (void)SyncPath(DirName(to), O_DIRECTORY);
    return MoveResult::Moved;
}

bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                     const std::string& tempPrefix) {
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // For "/d/f" and the prefix ".copy-" the template is "/d/.copy-XXXXXX".
    const std::string tmpl = Join(DirName(path), tempPrefix + "XXXXXX");
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    FileHandle file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.IsOpen())
        return false;
    // mkostemp creates the file as 0600, so the mode is set explicitly, and fchmod is not subject
    // to the umask. The sync must precede the rename, or a crash could leave path naming
    // incomplete data.
    bool ok = ::fchmod(file.Fd(), 0644) == 0 && file.WriteAll(data, size) && file.Sync();
    ok = file.Close() && ok;
    if (ok)
        ok = ::rename(name.data(), path.c_str()) == 0;
    // Whatever failed, path still holds its former content, and only the temporary file has to go.
    if (!ok) {
        ::unlink(name.data());
        return false;
    }
    // Make the rename itself durable.
    FileHandle folder = FileHandle::Open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder.IsOpen())
        folder.Sync();
    return true;
}

} // namespace plat
