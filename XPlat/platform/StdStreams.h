// The process's standard streams, for programs that have no console to
// print to (the desktop program), and stdio streams that print into memory.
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

} // namespace plat
