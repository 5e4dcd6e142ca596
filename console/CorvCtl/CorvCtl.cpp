// CorvCtl: one device API call sequence per run, for integrators and scripts.
//   CorvCtl [OPTIONS] info | list | ls [-R] [PATH] | get SENSORPATH [LOCALFILE]
//           | put LOCALFILE SENSORPATH | rm SENSORPATH | reset | backup FOLDER
//           | restore [...] ARCHIVE
#include "CtlCommands.h"
#include "CtlOptions.h"
#include "CtlOutput.h"
#include "platform/Interrupts.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void PrintUsage(FILE* out) {
    std::fprintf(out, "Usage: CorvCtl [OPTIONS] COMMAND [ARGUMENTS]\n\nOptions:\n");
    for (const CtlOptionSpec* o = kCtlOptions; o->name; ++o) {
        const std::string word =
            std::string(o->name) + (o->valueName ? std::string(" ") + o->valueName : "");
        std::fprintf(out, "  %-22s %s\n", word.c_str(), o->help);
    }
    std::fprintf(out, "  %-22s %s\n", "--help", "print this text and exit");
    std::fprintf(out, "  %-22s %s\n", "--version", "print the version and exit");
    std::fprintf(out, "\nCommands:\n");
    for (const CtlCommandSpec* c = kCtlCommands; c->name; ++c) {
        const std::string word =
            std::string(c->name) + (*c->arguments ? std::string(" ") + c->arguments : "");
        std::fprintf(out, "  %-30s %s\n", word.c_str(), c->help);
    }
    std::fprintf(out, "\n%s", kRestoreOptionsHelp);
    std::fprintf(
        out, "\nExit code: 0 done, 1 a device call or local file failed, 2 bad command line.\n");
}

const CtlCommandSpec* FindCommand(const std::string& name) {
    for (const CtlCommandSpec* c = kCtlCommands; c->name; ++c) {
        if (name == c->name) {
            return c;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    // First, before any thread: an interrupt then ends a reading step at
    // once and waits for a step that changes the sensor.
    plat::InstallInterruptHandling("CorvCtl");
    BeginCtlOutput();
    CtlOptions options;
    std::vector<std::string> words;
    std::string error;
    if (!ParseCtlOptions(argc, argv, &options, &words, &error)) {
        std::fprintf(stderr, "CorvCtl: %s\n\n", error.c_str());
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h" || words[0] == "help")) {
        PrintUsage(CtlOut());
        return EndCtlOutput(kExitOk);
    }
    if (!words.empty() && words[0] == "--version") {
        std::fprintf(CtlOut(), "CorvCtl %s\n", CORV_VERSION);
        return EndCtlOutput(kExitOk);
    }
    const CtlCommandSpec* command = words.empty() ? nullptr : FindCommand(words[0]);
    if (!command) {
        if (!words.empty()) {
            std::fprintf(stderr, "CorvCtl: unknown command '%s'\n\n", words[0].c_str());
        }
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (options.json && !CommandTakesJson(command->name)) {
        std::fprintf(stderr, "CorvCtl: --json applies to info, list and ls, not %s\n",
                     command->name);
        return kExitUsage;
    }
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (static_cast<int>(args.size()) < command->minArgs ||
        static_cast<int>(args.size()) > command->maxArgs) {
        std::fprintf(stderr, "CorvCtl: usage: CorvCtl [OPTIONS] %s %s\n", command->name,
                     command->arguments);
        return kExitUsage;
    }
    return EndCtlOutput(command->run(options, args));
}
