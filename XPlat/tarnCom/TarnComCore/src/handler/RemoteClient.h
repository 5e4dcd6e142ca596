// The remote-client lookup: which machine's device service to ask.
#pragma once

#include <cstddef>

// Fills dest (size bytes, zero-filled first) with the XDClientName value of
// the machine, else of the user, else "." (the local machine). The name is
// cut so that dest always ends in a zero byte.
void LookupRemoteClientName(char* dest, size_t size);
