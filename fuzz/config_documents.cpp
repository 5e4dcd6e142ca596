// The settings document and the policy document come from the sensor: any
// bytes must be read, rewritten and checked without a fault.
#include "IniFileParser.h"
#include "PolicyDocument.h"
#include "SensorFileSystem.h"

#include <cstddef>
#include <cstdint>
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
        std::string saved;
        policy.SaveText(saved);
        PolicyDocument again;
        again.LoadText(saved);
    }
    return 0;
}
