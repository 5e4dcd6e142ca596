// The policy file as the save reads it: bytes from the sensor land in a local
// copy and are loaded from that file, rewritten and saved again. Whatever the
// sensor sent, the save either refuses the document, naming where it would
// read back otherwise, or the document it writes loads again, carries the two
// values it set and everything else as it was: saved once more, it gives the
// same bytes.
#include "PolicyDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string g_In, g_Out;

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, f) != size) {
        abort();
    }
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/corv-rel-policy-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        abort();
    }
    // The private folder goes when the run ends.
    static std::string tempRoot = dir;
    std::atexit([] { std::filesystem::remove_all(tempRoot); });
    g_In = std::string(dir) + "/Unit_1_Policy.xml";
    g_Out = std::string(dir) + "/saved.xml";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteFile(g_In, data, size);
    PolicyDocument policy;
    if (!policy.Load(g_In)) {
        return 0;
    }
    char sku[64];
    policy.GetSKU(sku, sizeof sku);
    const int number = policy.GetInt("Policy", "PolicyNum");
    const bool timeoutSet = policy.SetInt("FWConfig", "Opt_DefaultTimeout", 65535);
    const bool extractorSet = policy.SetInt("Policy", "TemplateReturned", 3);
    std::string failure;
    if (!policy.Save(g_Out, &failure)) {
        if (failure.empty()) {
            std::fprintf(stderr, "a refused policy document names nothing\n");
            abort();
        }
        return 0;
    }
    PolicyDocument again;
    if (!again.Load(g_Out)) {
        std::fprintf(stderr, "a saved policy document does not load again\n");
        abort();
    }
    if ((timeoutSet && again.GetInt("FWConfig", "Opt_DefaultTimeout") != 65535) ||
        (extractorSet && again.GetInt("Policy", "TemplateReturned") != 3) ||
        again.GetInt("Policy", "PolicyNum") != number) {
        std::fprintf(stderr, "a saved policy document lost a value\n");
        abort();
    }
    std::string saved, resaved;
    FILE* f = std::fopen(g_Out.c_str(), "rb");
    if (f == nullptr) {
        abort();
    }
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        saved.append(buffer, n);
    }
    std::fclose(f);
    if (!again.SaveText(resaved) || resaved != saved) {
        std::fprintf(stderr, "a saved policy document saves as other bytes\n");
        abort();
    }
    return 0;
}
