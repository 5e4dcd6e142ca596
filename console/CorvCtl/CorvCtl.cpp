// CorvCtl: device API call sequences for integrators, scripts and benches of
// sensors.
//   CorvCtl [OPTIONS] info | list | ls [-R] [PATH] | get SENSORPATH [LOCALFILE]
//           | put LOCALFILE SENSORPATH | rm SENSORPATH | reset [--wait]
//           | backup FOLDER | restore [...] ARCHIVE | config [set ...] | wait
#include "CtlAll.h"
#include "CtlCommands.h"
#include "CtlJson.h"
#include "CtlOptions.h"
#include "CtlOutput.h"
#include "CtlSession.h"
#include "platform/Interrupts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kExitCodesHelp[] =
    "Exit codes:\n"
    "  0  done\n"
    "  1  a device call or a local file failed (with --all: any sensor failed)\n"
    "  2  the command line was not understood\n"
    "  3  no sensor found, or none matches the selection\n"
    "  4  the sensor did not answer in time\n";

void PrintUsage(FILE* out) {
    std::fprintf(out, "Usage: CorvCtl [OPTIONS] COMMAND [ARGUMENTS]\n\n"
                      "The options go before the command (--name=value works too). Give at most\n"
                      "one of --index, --serial-number, --path, --port/--com and --all.\n\n"
                      "Options:\n");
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
    std::fprintf(out, "\n%s", kConfigKeysHelp);
    std::fprintf(out, "\n%s", kRestoreOptionsHelp);
    std::fprintf(out, "\n%s", kExitCodesHelp);
}

const CtlCommandSpec* FindCommand(const std::string& name) {
    for (const CtlCommandSpec* c = kCtlCommands; c->name; ++c) {
        if (name == c->name) {
            return c;
        }
    }
    return nullptr;
}

// The end of every run: a failure's exit code (3 and 4 where the failure
// says so) and, with --json, its document when no result was printed.
int Finish(const CtlOptions& options, int result) {
    const CtlFailure failure = TakeFailure();
    if (result == kExitFailed && failure.set) {
        result = failure.exit;
    }
    if (result == kExitUsage && !failure.set) {
        std::fprintf(CtlErr(), "Try 'CorvCtl --help'.\n");
    }
    if (options.json && result != kExitOk && !JsonDocumentPrinted()) {
        CtlFailure shown = failure;
        if (!shown.set) {
            shown.message = "the command failed; its message is on standard error";
        }
        shown.exit = result;
        PrintJsonDocument(ErrorDocument(shown));
    }
    // Results that could not be written are a failure a script must see.
    return EndCtlOutput(result);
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
        return Finish(options, ReportUsage(error));
    }
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h" || words[0] == "help")) {
        PrintUsage(CtlOut());
        return EndCtlOutput(kExitOk);
    }
    if (!words.empty() && words[0] == "--version") {
        std::fprintf(CtlOut(), "CorvCtl %s\n", CORV_VERSION);
        return EndCtlOutput(kExitOk);
    }
    if (words.empty()) {
        return Finish(options, ReportUsage("no command given"));
    }
    const CtlCommandSpec* command = FindCommand(words[0]);
    if (!command) {
        const std::string word = words[0];
        return Finish(options,
                      ReportUsage(word.rfind("-", 0) == 0 ? "unknown option " + word
                                                          : "unknown command '" + word + "'"));
    }
    if (options.json && !CommandTakesJson(command->name)) {
        return Finish(options, ReportUsage(std::string("--json does not apply to ") +
                                           command->name + ": it prints no result"));
    }
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (static_cast<int>(args.size()) < command->minArgs ||
        static_cast<int>(args.size()) > command->maxArgs) {
        return Finish(options, ReportUsage(std::string("usage: CorvCtl [OPTIONS] ") +
                                           command->name + " " + command->arguments));
    }
    // The failing exchange of a configuration step is named in its line.
    WatchExchanges(options.verbose);
    const std::string name = command->name;
    const std::string problem = CheckCommandArgs(*command, args);
    if (!problem.empty()) {
        return Finish(options, ReportUsage(problem));
    }
    if (options.selection == CtlSelection::All && name != "list") {
        if (name == "get") {
            return Finish(options, ReportUsage("get with --all would copy every sensor's file "
                                               "to one place; choose one sensor"));
        }
        return Finish(options, RunOnAll(*command, options, args));
    }
    if (name != "list" && name != "wait") {
        const int resolved = ResolveSensor(&options);
        if (resolved != kExitOk) {
            return Finish(options, resolved);
        }
    }
    const int result = Finish(options, command->run(options, args));
    if (ThreadsLeftRunning()) {
        // Tearing down the library under a thread still in an exchange would
        // end the program some other way than with its exit code.
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
