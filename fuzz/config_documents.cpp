// The settings document and the policy document come from the sensor: any
// bytes must be read, rewritten and checked without a fault, and whatever a
// rewrite accepts must read back as it was: generated or printed once more,
// it gives the same bytes.
#include "IniFileParser.h"
#include "PolicyDocument.h"
#include "SensorFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size);

    IniFileParser settings(text, length);
    int generated = 0;
    std::unique_ptr<char[]> out(settings.Generate(&generated));
    if (generated > 0) {
        SensorFileSystem files;
        files.CheckSettingsText(out.get(), generated, settings.m_Device_Serial_Number);
        // Read back, a version "1.0" document has its second-generation
        // values at their defaults; any other generates the same bytes again.
        IniFileParser back(out.get(), generated);
        int again = 0;
        std::unique_ptr<char[]> second(back.Generate(&again));
        if (std::strcmp(settings.m_Version, "1.0") != 0 &&
            (again != generated || std::memcmp(second.get(), out.get(), generated) != 0)) {
            std::fprintf(stderr, "a generated settings document generates other bytes\n");
            abort();
        }
    }
    SensorFileSystem raw;
    raw.CheckSettingsText(text, length, 0);

    PolicyDocument policy;
    if (policy.LoadText(std::string(text, size))) {
        char sku[64];
        policy.GetSKU(sku, sizeof sku);
        policy.GetInt("Policy", "PolicyNum");
        policy.SetInt("FWConfig", "Opt_DefaultTimeout", 30);
        policy.SetInt("Policy", "TemplateReturned", 3);
        std::string saved, failure;
        policy.SaveText(saved);
        if (policy.ReadsBackAs(saved, failure)) {
            PolicyDocument again;
            std::string resaved;
            if (!again.LoadText(saved) || !again.SaveText(resaved) || resaved != saved) {
                std::fprintf(stderr, "an accepted policy document prints as other bytes\n");
                abort();
            }
        } else if (failure.empty()) {
            std::fprintf(stderr, "a refused policy document names nothing\n");
            abort();
        }
    }
    return 0;
}
