// A sensor's give-up mark: a small record kept beside the sensor's named
// lock, so that every process using the same device root sees it. An
// exchange that gave up on its reply leaves in it where the sensor's reply
// stream stands; the next exchange reads past what is still owed before it
// trusts a reply. Read and written only while the sensor's lock is held.
#pragma once

#include <string>

namespace plat {

struct ExchangeMarkFile;
using MarkHandle = ExchangeMarkFile*;
constexpr MarkHandle kNoMark = nullptr;

// Opens (creating it empty if needed) the mark of the sensor whose lock is
// named `lockName`: the lock's file (NamedLock.h) with ".mark" appended.
// kNoMark on failure.
MarkHandle OpenExchangeMark(const std::string& lockName);

// The mark's bytes into *bytes: empty when no mark is set. Costs no system
// call. False when the mark cannot be read.
bool ReadExchangeMark(MarkHandle mark, std::string* bytes);

// Sets the mark to `bytes` (empty clears it; at most 511 bytes). Costs no
// system call. False when it cannot be written.
bool WriteExchangeMark(MarkHandle mark, const std::string& bytes);

// Closes the handle; the mark stays for the next user. kNoMark is ignored.
void CloseExchangeMark(MarkHandle mark);

} // namespace plat
