// What a program that plays devices on a mocked bus needs from the system:
// running under a preloaded library, file modes and groups of the testbed's
// files, and a fine timer slack.
#pragma once

#include <string>

namespace plat {

// True when `library` (a file name such as "libumockdev-preload.so.0") is in
// this process's LD_PRELOAD.
bool HasPreload(const std::string& library);

// Starts this program again with the same arguments and `library` put first
// in LD_PRELOAD (and, for sanitizer builds, ASAN_OPTIONS told not to insist
// on coming first). Returns only when that fails.
void RestartWithPreload(const std::string& library, char** argv);

// chmod; false on failure.
bool SetFileMode(const std::string& path, unsigned mode);

// Gives the file to `group` (by name), keeping its owner; false when there
// is no such group or the change fails.
bool SetFileGroup(const std::string& path, const std::string& group);

// Makes the process's timers (and those of its children) fire within 1 ns of
// their time: a mocked bus's many short sleeps then cost what they ask for.
void UseFineTimerSlack();

} // namespace plat
