// Names from a sensor listing are outside input: only a name that can be
// neither a path of its own nor a step out of its folder is ever used.
#pragma once

#include <cstdint>
#include <string>

// The entry name from the listed bytes and length word: one terminating zero
// byte that the length counts is dropped. False (the entry is skipped) for
// an empty name, ".", "..", a name over the listing's 64 bytes, and a name
// holding "/", "\" or a zero byte.
bool UsableEntryName(const char* bytes, int32_t length, std::string* name);
