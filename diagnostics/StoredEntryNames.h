// The entry names of a zip file's central directory, byte for byte as
// stored, read with minizip: libzip hands a zero byte in a name over as a
// space. Kept apart from the libzip code because both libraries install a
// header named zip.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Hands visit each entry's name as the central directory stores it, in the
// directory's order, until visit answers false or the names run out;
// *declared is the number of entries the directory's end record gives.
// False when minizip cannot read the directory or one of its headers.
bool VisitStoredEntryNames(const std::string& path, uint64_t* declared,
                           const std::function<bool(const std::string& name)>& visit);
