// The results stream of CorvCtl, and the per-thread capture of a run.
#include "CtlOutput.h"

#include "platform/StdStreams.h"

namespace {
std::FILE* g_Results = nullptr;
thread_local std::FILE* t_Results = nullptr;
thread_local std::FILE* t_Messages = nullptr;
} // namespace

void BeginCtlOutput() {
    if (!g_Results) {
        g_Results = plat::DivertStandardOutputToError();
    }
}

std::FILE* CtlOut() {
    if (t_Results) {
        return t_Results;
    }
    // Without the diversion (it failed), results and diagnostics share it.
    return g_Results ? g_Results : stdout;
}

std::FILE* CtlErr() {
    return t_Messages ? t_Messages : stderr;
}

bool CaptureCtlOutput(const std::function<void()>& run, std::string* out, std::string* err) {
    bool ran = false;
    const bool closed = plat::PrintToText(
        [&](std::FILE* results) {
            plat::PrintToText(
                [&](std::FILE* messages) {
                    t_Results = results;
                    t_Messages = messages;
                    run();
                    ran = true;
                    t_Results = nullptr;
                    t_Messages = nullptr;
                },
                *err);
        },
        *out);
    return closed && ran;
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
