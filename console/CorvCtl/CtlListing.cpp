// Listing sensor folders for CorvCtl.
#include "CtlListing.h"

#include "CtlCommands.h"
#include "SensorFileSystem.h"
#include "ToolLocks.h"

#include <cstdio>

namespace {

// Status the sensor uses to say that no entry is left.
constexpr int kEndOfListing = 142;

} // namespace

int NameLength(const std::string& path) {
    return static_cast<int>(path.size() + 1);
}

bool IsDescendable(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

bool ListFolder(CtlSession& session, const std::string& folder, std::vector<Listed>* entries) {
    ToolLock listing(kListingLockName);
    if (!session.Check("Tarn_File_CD",
                       Tarn_File_CD(session.Conn(), folder.c_str(), NameLength(folder)))) {
        return false;
    }
    for (bool first = true; entries->size() < kMaxListingEntries; first = false) {
        const char* call = first ? "Tarn_File_Dir_FindFirst" : "Tarn_File_Dir_FindNext";
        Listed entry;
        char name[TARN_MAX_NAME_LENGTH];
        int32_t length = 0;
        const int status =
            first ? Tarn_File_Dir_FindFirst(session.Conn(), &entry.attrs, name, &length)
                  : Tarn_File_Dir_FindNext(session.Conn(), &entry.attrs, name, &length);
        if (status == kEndOfListing) {
            return true;
        }
        if (!session.Check(call, status)) {
            return false;
        }
        entry.name.assign(name, static_cast<size_t>(length));
        // Some firmware counts a terminating zero in the name length.
        while (!entry.name.empty() && entry.name.back() == '\0') {
            entry.name.pop_back();
        }
        entries->push_back(entry);
    }
    return true;
}

bool Walk(CtlSession& session, const std::string& folder, bool recursive, int depth,
          EntryVisitor visit, void* context) {
    std::vector<Listed> entries;
    if (!ListFolder(session, folder, &entries)) {
        return false;
    }
    for (const Listed& e : entries) {
        if (e.name == "." || e.name == "..") {
            continue;
        }
        visit(context, folder, e);
    }
    if (!recursive) {
        return true;
    }
    for (const Listed& e : entries) {
        if (e.attrs.kind != TARN_ENTRY_DIRECTORY || !IsDescendable(e.name)) {
            continue;
        }
        if (depth >= kMaxDepth) {
            std::fprintf(stderr, "CorvCtl: %s nests deeper than %d folders; not descending\n",
                         Printable(JoinPath(folder, e.name)).c_str(), kMaxDepth);
            return false;
        }
        if (!Walk(session, JoinPath(folder, e.name), true, depth + 1, visit, context)) {
            return false;
        }
    }
    return true;
}
