// Orderly stop of long-running programs (the emulator) on SIGINT and SIGTERM.
#pragma once

namespace plat {

// Routes SIGINT and SIGTERM to a stop request instead of ending the process,
// and ignores SIGPIPE. False when the handlers cannot be installed.
bool InstallStopSignals();

// True once a stop signal arrived.
bool StopRequested();

// Sleeps up to `ms` milliseconds; returns early (true) once a stop was asked.
bool WaitForStop(int ms);

} // namespace plat
