// Host-backed drive "A:". Every host path is built from the real path of the
// backing folder plus names that were found in a listing of a folder already
// known to lie inside it; a link is followed only when its real target is
// inside too.
#include "firmware/SensorVolume.h"

#include "firmware/FirmwareStatus.h"
#include "platform/HostFs.h"

#include <algorithm>

namespace {

bool IsTempName(const std::string& name) {
    return name.compare(0, std::char_traits<char>::length(SensorVolume::kTempPrefix),
                        SensorVolume::kTempPrefix) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
    // A host root of "/" already ends in the separator; adding another would give "//name".
    return dir == "/" ? "/" + name : dir + "/" + name;
}

bool PartsEqual(const SensorParts& a, const SensorParts& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SensorNameEquals(a[i], b[i]))
            return false;
    return true;
}

// Equal paths count as a prefix too, which lets Delete treat the current directory and its
// ancestors alike. The size test must come first, as the iterator range would otherwise run past
// the end of the longer path.
bool IsPrefix(const SensorParts& prefix, const SensorParts& of) {
    if (prefix.size() > of.size())
        return false;
    return PartsEqual(prefix, SensorParts(of.begin(), of.begin() + prefix.size()));
}

// Finds comp in the host folder dir: the exact name first, else the first
// entry in byte order that matches without case.
bool Lookup(const std::string& dir, const std::string& comp, plat::HostEntry& out) {
    // Refusing the name here covers reading, writing, deleting and changing directory at once,
    // since they all reach host entries through Resolve.
    if (IsTempName(comp))
        return false;
    if (plat::HostStat(Join(dir, comp), out) && out.kind != plat::HostKind::Missing) {
        out.name = comp;
        return true;
    }
    std::vector<plat::HostEntry> entries;
    if (!plat::HostListDir(dir, entries))
        return false;
    // Sorting makes the choice independent of the order in which the host lists its entries. With
    // "README" and "readme" both present, a request for "Readme" gets "README", because 'R' (0x52)
    // sorts before 'r' (0x72).
    std::sort(entries.begin(), entries.end(),
              [](const plat::HostEntry& a, const plat::HostEntry& b) { return a.name < b.name; });
    for (const plat::HostEntry& e : entries) {
        if (!IsTempName(e.name) && SensorNameEquals(e.name, comp)) {
            out = e;
            return true;
        }
    }
    return false;
}

uint32_t Low32(int64_t seconds) {
    // The conversion keeps the low 32 bits, so a time before the epoch wraps: -1 becomes
    // 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<uint64_t>(seconds));
}

} // namespace

// An unusable folder raises no error here. m_Root stays empty, and Resolve and Format then fail,
// so each file operation answers its own error status. The real path is stored because Inside
// compares it as text with other resolved paths.
SensorVolume::SensorVolume(const std::string& imageDir) {
    std::string real;
    plat::HostEntry st;
    if (!imageDir.empty() && plat::HostRealPath(imageDir, real) && plat::HostStat(real, st) &&
        st.kind == plat::HostKind::Directory)
        m_Root = real;
}

// The folder is parsed from the root, not from the current directory, and an entry whose folder
// path is refused is silently dropped.
void SensorVolume::Inject(const std::string& folder, const Entry& entry) {
    Injection inj;
    if (!ParseSensorPath(folder, SensorParts{}, inj.folder))
        return;
    inj.entry = entry;
    inj.entry.injected = true;
    m_Injected.push_back(inj);
}

void SensorVolume::MakeEndless(const std::string& folder) {
    SensorParts parts;
    if (ParseSensorPath(folder, SensorParts{}, parts))
        m_Endless.push_back(parts);
}

bool SensorVolume::Inside(const std::string& real) const {
    if (m_Root == "/")
        return !real.empty() && real[0] == '/';
    // The separator is part of the comparison so that a sibling sharing the prefix stays out: with
    // root "/data/img", "/data/img/x" is inside and "/data/img2/x" is not.
    return real == m_Root || real.compare(0, m_Root.size() + 1, m_Root + "/") == 0;
}

bool SensorVolume::ParseName(const std::string& name, SensorParts& out) const {
    return ParseSensorPath(name, m_Cwd, out);
}

// Walks down from the root, keeping in dir the real path of the folder reached so far. Empty parts
// yield the root itself. On failure out may be partly filled, so callers must use it only after a
// true result.
bool SensorVolume::Resolve(const SensorParts& parts, bool forCreate, Resolved& out) const {
    out = Resolved{};
    if (m_Root.empty())
        return false;
    std::string dir = m_Root;
    out.hostPath = out.entryPath = m_Root;
    out.exists = out.isDir = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        plat::HostEntry match;
        if (!Lookup(dir, parts[i], match)) {
            // Only the last component may be missing, and only for a write; a missing parent
            // folder is never created. A temporary name is refused again here because Lookup
            // reports it as not found, which would otherwise allow its creation.
            if (!(last && forCreate) || IsTempName(parts[i]))
                return false;
            out.parts.push_back(parts[i]);
            out.hostPath = out.entryPath = Join(dir, parts[i]);
            out.exists = out.isDir = false;
            return true;
        }
        std::string path = Join(dir, match.name);
        std::string real = path;
        plat::HostKind kind = match.kind;
        if (kind == plat::HostKind::Link) {
            plat::HostEntry target;
            // A link counts as its target from here on, so its kind is read from the resolved
            // path, and a dangling link or one leading outside ends the walk.
            if (!plat::HostRealPath(path, real) || !Inside(real) || !plat::HostStat(real, target))
                return false;
            kind = target.kind;
        }
        if (kind != plat::HostKind::File && kind != plat::HostKind::Directory)
            return false;
        out.parts.push_back(match.name);
        if (!last) {
            if (kind != plat::HostKind::Directory)
                return false;
            // Going on from the resolved path keeps the rest of the walk on real folders that have
            // passed the check, even after a link.
            dir = real;
            continue;
        }
        // The two paths differ only when the last component is a link: reads and writes use
        // hostPath and reach the target, while Delete uses entryPath and takes the link itself.
        out.hostPath = real;
        out.entryPath = path;
        out.isDir = kind == plat::HostKind::Directory;
    }
    return true;
}

int SensorVolume::ChangeDir(const std::string& name) {
    SensorParts parts;
    Resolved r;
    if (!ParseName(name, parts) || !Resolve(parts, false, r) || !r.isDir)
        return fwstatus::FS_CD;
    // Storing the resolved parts makes the current directory show the case found on the host,
    // whatever case was sent. A failed change returns earlier and leaves both directory and
    // listing as they were.
    m_Cwd = r.parts;
    m_ListingActive = false;
    m_Listing.clear();
    return fwstatus::OK;
}

SensorVolume::Entry SensorVolume::CurrentDirEntry() const {
    Entry e;
    e.name = FormatSensorPath(m_Cwd);
    e.kind = 2;
    Resolved r;
    plat::HostEntry st;
    if (Resolve(m_Cwd, false, r) && plat::HostStat(r.hostPath, st))
        e.timeStamp = Low32(st.mtime);
    return e;
}

// Takes a snapshot of the folder, which FindNext then hands out without touching the host, so
// files added or removed later do not alter a listing under way. The previous listing ends even if
// this call fails.
int SensorVolume::FindFirst(Entry& out) {
    m_ListingActive = false;
    m_Listing.clear();
    Resolved r;
    std::vector<plat::HostEntry> host;
    if (!Resolve(m_Cwd, false, r) || !r.isDir || !plat::HostListDir(r.hostPath, host))
        return fwstatus::FS_FIND;

    std::vector<Entry> files;
    for (const plat::HostEntry& h : host) {
        if (IsTempName(h.name) || h.name.size() > m_MaxListedName)
            continue;
        plat::HostEntry st = h;
        // A link is listed under its own name but with the kind, size and time of its target; one
        // that dangles or leads outside is left out.
        if (h.kind == plat::HostKind::Link) {
            std::string real;
            if (!plat::HostRealPath(Join(r.hostPath, h.name), real) || !Inside(real) ||
                !plat::HostStat(real, st))
                continue;
        }
        if (st.kind != plat::HostKind::File && st.kind != plat::HostKind::Directory)
            continue;
        Entry e;
        e.name = h.name;
        e.kind = st.kind == plat::HostKind::Directory ? 2 : 1;
        // Sizes beyond 32 bits are capped instead of wrapped: a 5 GiB file reports 0xFFFFFFFF, not
        // 1 GiB.
        e.size = e.kind == 1 ? static_cast<uint32_t>(std::min<uint64_t>(st.size, UINT32_MAX)) : 0;
        e.timeStamp = Low32(st.mtime);
        files.push_back(e);
    }
    std::sort(files.begin(), files.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });

    if (!m_Cwd.empty()) {
        // A FAT subfolder starts with its own two entries.
        Entry dot;
        dot.name = ".";
        dot.kind = 2;
        dot.timeStamp = CurrentDirEntry().timeStamp;
        Entry dotdot = dot;
        dotdot.name = "..";
        Resolved parent;
        plat::HostEntry st;
        if (Resolve(SensorParts(m_Cwd.begin(), m_Cwd.end() - 1), false, parent) &&
            plat::HostStat(parent.hostPath, st))
            dotdot.timeStamp = Low32(st.mtime);
        m_Listing.push_back(dot);
        m_Listing.push_back(dotdot);
    }
    m_Listing.insert(m_Listing.end(), files.begin(), files.end());
    // Injected entries are added after the filters and the sort, so their names may be ones the
    // host loop would have skipped, and they keep their given order.
    for (const Injection& inj : m_Injected)
        if (PartsEqual(inj.folder, m_Cwd))
            m_Listing.push_back(inj.entry);
    m_ListingEndless = false;
    for (const SensorParts& endless : m_Endless)
        m_ListingEndless = m_ListingEndless || PartsEqual(endless, m_Cwd);
    m_Cursor = 0;
    m_ListingActive = true;
    // The first entry comes from the same path as the rest, so an empty root answers FS_FIND at
    // once unless it is endless.
    return FindNext(out);
}

int SensorVolume::FindNext(Entry& out) {
    if (m_ListingActive && m_ListingEndless && m_Cursor >= m_Listing.size()) {
        out = Entry{};
        // The cursor runs on past the real entries and supplies the number: with 3 entries it goes
        // from 3 to 4, and 4 - 3 gives "more-1".
        out.name = "more-" + std::to_string(++m_Cursor - m_Listing.size());
        return fwstatus::OK;
    }
    if (!m_ListingActive || m_Cursor >= m_Listing.size()) {
        // Once ended, a listing stays ended until the next FindFirst.
        m_ListingActive = false;
        return fwstatus::FS_FIND;
    }
    out = m_Listing[m_Cursor++];
    return fwstatus::OK;
}

int SensorVolume::ReadFile(const std::string& name, std::vector<uint8_t>& data, Entry& attrs,
                           uint64_t maxBytes) {
    SensorParts parts;
    Resolved r;
    plat::HostEntry st;
    if (!ParseName(name, parts) || parts.empty() || !Resolve(parts, false, r) || r.isDir ||
        !plat::HostStat(r.hostPath, st) || st.kind != plat::HostKind::File)
        return fwstatus::FS_READ;
    // Checking the size before reading gives an oversized file its own status instead of the
    // general read error.
    if (st.size > maxBytes)
        return fwstatus::INVALID_SIZE;
    if (!plat::HostReadFile(r.hostPath, data, maxBytes))
        return fwstatus::FS_READ;
    attrs = Entry{};
    attrs.name = r.parts.back();
    // The size comes from the bytes actually read, so it matches data even if the file changed
    // after the stat.
    attrs.size = static_cast<uint32_t>(data.size());
    attrs.timeStamp = Low32(st.mtime);
    attrs.kind = 1;
    return fwstatus::OK;
}

int SensorVolume::WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    SensorParts parts;
    Resolved r;
    if (!ParseName(name, parts) || parts.empty() || !Resolve(parts, true, r) ||
        (r.exists && r.isDir))
        return fwstatus::FS_WRITE;
    // Writing to hostPath means that an existing file matched without case is replaced under its
    // stored name, and a write through a link lands on the target. Passing the prefix lets Lookup
    // and FindFirst hide the temporary files.
    if (!plat::HostWriteFileAtomic(r.hostPath, data, size, kTempPrefix))
        return fwstatus::FS_WRITE;
    return fwstatus::OK;
}

int SensorVolume::Delete(const std::string& name) {
    SensorParts parts;
    Resolved r;
    plat::HostEntry st;
    if (!ParseName(name, parts) || parts.empty() || !Resolve(parts, false, r) ||
        !plat::HostStat(r.entryPath, st))
        return fwstatus::FS_DELETE;
    if (st.kind == plat::HostKind::Directory) {
        if (!plat::HostRemoveDir(r.entryPath))
            return fwstatus::FS_DELETE;
        // If the current directory was the removed folder or lay below it, it no longer exists, so
        // the volume goes back to the root. Removing "A:/a" while in "A:/a/b" does this; removing
        // "A:/c" does not.
        if (IsPrefix(r.parts, m_Cwd))
            Restart();
        return fwstatus::OK;
    }
    // A link is removed itself, never what it points to.
    return plat::HostRemoveFile(r.entryPath) ? fwstatus::OK : fwstatus::FS_DELETE;
}

int SensorVolume::Format() {
    if (m_Root.empty() || !plat::HostClearDir(m_Root))
        return fwstatus::FS_FORMAT;
    // The current directory may just have been erased, so it cannot be kept; a failed format
    // returns before this and leaves it as it was.
    Restart();
    return fwstatus::OK;
}

// Injected entries and endless folders are configuration and survive this call.
void SensorVolume::Restart() {
    m_Cwd.clear();
    m_Listing.clear();
    m_Cursor = 0;
    m_ListingActive = false;
}
