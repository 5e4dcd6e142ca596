// The results stream of CorvCtl.
#include "CtlOutput.h"

#include "platform/StdStreams.h"

namespace {
std::FILE* g_Results = nullptr;
}

void BeginCtlOutput() {
    if (!g_Results) {
        g_Results = plat::DivertStandardOutputToError();
    }
}

std::FILE* CtlOut() {
    // Without the diversion (it failed), results and diagnostics share it.
    return g_Results ? g_Results : stdout;
}

int EndCtlOutput(int result) {
    std::FILE* out = CtlOut();
    // fflush alone misses a write that failed when an earlier flush emptied
    // the buffer: the error mark stays.
    const bool flushed = std::fflush(out) == 0;
    if (flushed && !std::ferror(out))
        return result;
    std::fprintf(stderr, "CorvCtl: the results could not be written to standard output\n");
    return result == 0 ? 1 : result;
}
