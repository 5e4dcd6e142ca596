// Sensor folders as CorvCtl walks them (ls, restore): one folder's listing
// under the listing lock, and the walk of a tree.
#pragma once

#include "CtlSession.h"

#include <string>
#include <vector>

// Deepest folder nesting a walk descends into; sensor paths are at most 63
// characters, so a real tree never comes near it.
constexpr int kMaxDepth = 32;

// A sensor path's length as the device API takes it (with its zero byte).
int NameLength(const std::string& path);

// A listed name that can safely be joined to its folder's path.
bool IsDescendable(const std::string& name);

// folder + "/" + name, without doubling the slash of "A:/".
std::string JoinPath(const std::string& folder, const std::string& name);

struct Listed {
    std::string name; // the bytes as listed, without terminating zeros
    TarnFileAttributes attrs;
};

// The entries of one folder. False after reporting a failure. The listing
// lock keeps another tool's change of folder out of this one's listing; a
// listing that never ends is cut off like the other tools' walks, and that
// is a failure too.
bool ListFolder(CtlSession& session, const std::string& folder, std::vector<Listed>* entries);

// What the walk does with each listed entry (other than "." and "..").
using EntryVisitor = void (*)(void* context, const std::string& folder, const Listed& entry);

// Visits the entries of folder and, when recursive, of every folder below
// whose name is descendable. False after reporting a failure.
bool Walk(CtlSession& session, const std::string& folder, bool recursive, int depth,
          EntryVisitor visit, void* context);
