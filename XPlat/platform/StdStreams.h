// The process's standard streams, for programs that have no console to
// print to (the desktop program).
#pragma once

namespace plat {

// Points standard output (the C stream and descriptor 1) at the null device,
// so text printed there goes nowhere. False when the null device cannot be
// opened; standard output is then left as it was.
bool DiscardStandardOutput();

} // namespace plat
