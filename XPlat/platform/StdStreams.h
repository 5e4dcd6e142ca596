// The process's standard streams: for programs that have no console to
// print to (the desktop program), for console programs whose standard
// output carries results a script reads (CorvCtl), and stdio streams that
// print into memory.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace plat {

// Points standard output (the C stream and descriptor 1) at the null device,
// so text printed there goes nowhere. False when the null device cannot be
// opened; standard output is then left as it was.
bool DiscardStandardOutput();

// Runs print with a stdio stream that collects into memory, and returns what
// it wrote in out. False when the stream cannot be made.
bool PrintToText(const std::function<void(std::FILE*)>& print, std::string& out);

// Points standard output (the C stream and descriptor 1) at standard error
// and returns a new stream onto what standard output was, for the program's
// own results: text that other code prints to standard output then cannot
// mix with them. Null when that cannot be done; nothing is changed then.
std::FILE* DivertStandardOutputToError();

// True when standard error is a terminal (a person is watching it).
bool StandardErrorIsTerminal();

} // namespace plat
