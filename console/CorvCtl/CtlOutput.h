// Where CorvCtl's results go. Standard output carries only the command's
// results (listing rows, file bytes, the JSON document); the device access
// library's own diagnostics, which it prints to standard output, are sent
// to standard error instead, so that a script reading the results never
// finds them mixed in. A command run for one of many sensors at once prints
// into memory instead, so that each sensor's results come out as one block.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Diverts the library's standard output to standard error; call once, first.
void BeginCtlOutput();

// The stream onto the real standard output, or this thread's captured results.
std::FILE* CtlOut();

// Standard error, or this thread's captured messages.
std::FILE* CtlErr();

// Runs run with this thread's results and messages going into *out and *err.
// False when the memory streams cannot be made (run has not run then).
bool CaptureCtlOutput(const std::function<void()>& run, std::string* out, std::string* err);

// The exit code of a command that answered result, once its results are
// flushed: a results stream that could not be written all (now or earlier:
// a full disk) is said on standard error and turns success into 1.
int EndCtlOutput(int result);
