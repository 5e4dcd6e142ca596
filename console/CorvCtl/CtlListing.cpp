// Listing sensor folders for CorvCtl.
#include "CtlListing.h"

#include "CtlCommands.h"
#include "CtlOutput.h"
#include "SensorFiles.h"

#include <cstdio>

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
    SensorListing listing(session.Conn(), folder);
    while (listing.Next()) {
        Listed entry;
        entry.attrs = listing.Attributes();
        entry.name.assign(listing.NameBytes(), static_cast<size_t>(listing.NameLength()));
        // Some firmware counts a terminating zero in the name length.
        while (!entry.name.empty() && entry.name.back() == '\0') {
            entry.name.pop_back();
        }
        entries->push_back(entry);
    }
    if (listing.Ended()) {
        return true;
    }
    if (listing.CutOff()) {
        // Rows past the limit would be missing without a word.
        std::fprintf(CtlErr(),
                     "CorvCtl: %s: the listing was cut off at %zu entries, the most a folder's "
                     "listing is read to; the sensor did not end it\n",
                     Printable(folder).c_str(), kMaxListingEntries);
        return false;
    }
    const SensorStep stop = listing.Stop();
    return session.Check(stop.call, stop.status, folder);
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
            std::fprintf(CtlErr(), "CorvCtl: %s nests deeper than %d folders; not descending\n",
                         Printable(JoinPath(folder, e.name)).c_str(), kMaxDepth);
            return false;
        }
        if (!Walk(session, JoinPath(folder, e.name), true, depth + 1, visit, context)) {
            return false;
        }
    }
    return true;
}
