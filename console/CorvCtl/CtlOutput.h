// Where CorvCtl's results go. Standard output carries only the command's
// results (listing rows, file bytes, the JSON document); the device access
// library's own diagnostics, which it prints to standard output, are sent
// to standard error instead, so that a script reading the results never
// finds them mixed in.
#pragma once

#include <cstdio>

// Diverts the library's standard output to standard error; call once, first.
void BeginCtlOutput();

// The stream onto the real standard output.
std::FILE* CtlOut();

// The exit code of a command that answered result, once its results are
// flushed: a results stream that could not be written all (now or earlier:
// a full disk) is said on standard error and turns success into 1.
int EndCtlOutput(int result);
