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
