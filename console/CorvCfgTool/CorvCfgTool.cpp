// CorvCfgTool: prints the first sensor's configuration (-d) or writes a new
// RS232 baud rate, extractor setting and default timeout (-b -x -t). Every
// line goes to standard output; the exit code is 0 or 1.
#include "ConfigContext.h"
#include "TextUtil.h"
#include "platform/Interrupts.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

const char* const kUsage[] = {
    "***********************************************************************\n",
    "**  Corvanta Sensor Configuration Tool Usage                         **\n",
    "**                                                                   **\n",
    "**  CorvCfgTool [-h] [-d] [ -b val -x val -t val ]                   **\n",
    "**                                                                   **\n",
    "**  Specify option -h or option -d or options -b -x and -t together. **\n",
    "**                                                                   **\n",
    "**  -h: Displays this usage message                                  **\n",
    "**  -d: Retrieves and displays sensor information only.              **\n",
    "**      No configuration updates are performed.                      **\n",
    "**  -b: Specify the new RS232 Baudrate                               **\n",
    "**  -x: Specify weather the Extractor is On (1) or Off (0)           **\n",
    "**  -t: Specify the default Timeout or 0 for indefinate.             **\n",
    "**                                                                   **\n",
    "***********************************************************************\n\n",
};

void PrintUsage() {
    for (const char* line : kUsage) {
        std::fputs(line, stdout);
    }
}

void PrintInvalidUsage() {
    std::fputs("\nInvalid Usage!\n\n", stdout);
    PrintUsage();
}

bool IsOption(const std::wstring& arg, wchar_t letter) {
    return arg.size() == 2 && arg[0] == L'-' &&
           static_cast<wchar_t>(std::towlower(arg[1])) == letter;
}

bool QueryAndPrint() {
    std::fputs("Loading sensor configuration...\n", stdout);
    std::fflush(stdout);
    ConfigContext context;
    context.m_Message.clear();
    std::memset(&context.m_Config, 0, sizeof context.m_Config);
    int rc = context.Query();
    if (rc != 0) {
        std::printf("\nError Loading Sensor Configuration!\n%s\n",
                    Narrow(context.m_Message).c_str());
        return false;
    }
    const SensorConfig& c = context.m_Config;
    std::printf("Sensor %d connected\n", c.m_Serial_Number);
    std::printf("Device Type:     %s\n", DeviceTypeName(c.m_Device_Type));
    std::printf("Firmware Rev:    %d\n", c.m_Firmware_Rev);
    std::printf("Board Rev:       %s\n", c.m_Board_Rev);
    std::printf("Policy:          %s\n", c.m_Policy);
    std::printf("RS232 Baudrate:  %d\n", c.m_Baud_Code * 2400);
    std::printf("Extractor:       %s\n", c.m_Extractor == 1 ? "On" : "Off");
    std::printf("Default Timeout: %d\n\n", c.m_Default_Timeout);
    return true;
}

bool SaveSettings(int32_t baudRate, int32_t extractor, int32_t timeout) {
    ConfigContext context;
    SensorConfig config;
    std::memset(&config, 0, sizeof config);
    config.m_Baud_Code = static_cast<int32_t>(static_cast<uint32_t>(baudRate) / 2400u);
    config.m_Extractor = static_cast<uint16_t>(extractor);
    config.m_Default_Timeout = static_cast<uint16_t>(timeout);
    std::fputs("Saving sensor configuration...\n", stdout);
    std::fflush(stdout);
    if (context.Save(config) != 0) {
        std::printf("\nError Saving Sensor Configuration!\n%s\n",
                    Narrow(context.m_Message).c_str());
        return false;
    }
    std::fputs("Configuration Saved!\n", stdout);
    return true;
}

int SaveForm(const std::vector<std::wstring>& args) {
    const int32_t baudRate = TextToInt(args[1].c_str());
    const int32_t extractor = TextToInt(args[3].c_str());
    const int32_t timeout = TextToInt(args[5].c_str());

    bool valid = true;
    switch (baudRate) {
    case 2400:
    case 9600:
    case 19200:
    case 38400:
    case 57600:
    case 115200:
        break;
    default:
        std::fputs("\nInvalid Baudrate Specified!\nShould be one of the following values:\n",
                   stdout);
        std::fputs("\t2400\n\t9600\n\t19200\n\t38400\n\t57600\n\t115200\n", stdout);
        valid = false;
    }
    if (extractor != 0 && extractor != 1) {
        std::fputs("\nInvalid Extractor Option Specified!\nShould be either 0 (Off) or 1 (On)\n",
                   stdout);
        valid = false;
    }
    if (static_cast<uint32_t>(timeout) > 65535u) {
        std::fputs("\nInvalid Timeout Specified!\nShould be 0 for no timeout or a value between "
                   "1 and 65535\n",
                   stdout);
        valid = false;
    }
    if (!valid) {
        return 1;
    }
    if (!QueryAndPrint()) {
        return 1;
    }
    return SaveSettings(baudRate, extractor, timeout) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else, so that every thread the program makes leaves
    // the interrupts to the save's holds.
    plat::InstallInterruptHandling("CorvCfgTool");
    // Arguments and messages are the user's locale text.
    std::setlocale(LC_CTYPE, "");
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(Widen(argv[i]));
    }

    int exitCode = 1;
    if (args.size() == 1) {
        if (IsOption(args[0], L'h')) {
            PrintUsage();
            exitCode = 0;
        } else if (IsOption(args[0], L'd')) {
            exitCode = QueryAndPrint() ? 0 : 1;
        } else {
            PrintInvalidUsage();
            exitCode = 0;
        }
    } else if (args.size() == 6 && IsOption(args[0], L'b') && IsOption(args[2], L'x') &&
               IsOption(args[4], L't')) {
        exitCode = SaveForm(args);
    } else {
        PrintInvalidUsage();
        exitCode = 1;
    }
    std::fflush(stdout);
    return exitCode;
}
