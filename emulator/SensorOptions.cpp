// Per-sensor command-line options.
#include "SensorOptions.h"

#include <cstring>

#include "platform/Files.h"

namespace {

// Turns "\xHH" escapes into bytes so a listing can carry any name bytes.
bool Unescape(const std::string& text, std::string* out) {
    // Escapes are decoded in one pass from left to right. For the four characters \x41 the two
    // digits become "0x41", n is 65 and the single byte 'A' is appended. A backslash that is not
    // followed by x is copied as it stands, so no escape is needed for it.
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x') {
            // Both hex digits must be there: "\x4" at the end of the text has i + 3 equal to the
            // size and is refused instead of being read as one digit.
            if (i + 3 >= text.size()) {
                return false;
            }
            long long n = 0;
            if (!ParseEmuNumber("0x" + text.substr(i + 2, 2), 0, 255, &n)) {
                return false;
            }
            out->push_back(static_cast<char>(n));
            // Skips x and the two digits; the loop's own ++i then steps over the last of the four
            // characters.
            i += 3;
        } else {
            out->push_back(text[i]);
        }
    }
    return true;
}

// FOLDER|NAME[|KIND[|SIZE[|LENGTHWORD]]]
bool ParseInjected(const std::string& text, FirmwareModel::InjectedEntry* entry,
                   std::string* error) {
    // The text is split at the bars before the name is unescaped, so a name can hold a bar of its
    // own when it is written \x7C. Only the name goes through Unescape; the folder is taken
    // literally.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        // For the last part bar is npos, and substr clamps the huge count to the end of the text.
        // "A|" therefore gives two parts, the second one empty.
        parts.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    long long n = 0;
    // The count is tested first, so parts[1] is touched only when it exists. Unescape writes
    // straight into the entry, and later failures leave it half filled; the caller must use the
    // entry only when true comes back.
    if (parts.size() < 2 || parts.size() > 5 || !Unescape(parts[1], &entry->name)) {
        *error = "--inject: expected FOLDER|NAME[|KIND[|SIZE[|LENGTHWORD]]]";
        return false;
    }
    entry->folder = parts[0];
    // The optional parts are positional: a size can be given only after a kind, and a length word
    // only after both. Parts left out keep the values the entry came with.
    if (parts.size() > 2) {
        if (!ParseEmuNumber(parts[2], 0, 0xFFFFFFFFLL, &n)) {
            *error = "--inject: bad kind";
            return false;
        }
        // The upper limit of 0xFFFFFFFF makes this cast lossless, and the same goes for the size
        // below.
        entry->kind = static_cast<uint32_t>(n);
    }
    if (parts.size() > 3) {
        if (!ParseEmuNumber(parts[3], 0, 0xFFFFFFFFLL, &n)) {
            *error = "--inject: bad size";
            return false;
        }
        entry->size = static_cast<uint32_t>(n);
    }
    if (parts.size() > 4) {
        if (!ParseEmuNumber(parts[4], 0, 0xFFFFFFFFLL, &n)) {
            *error = "--inject: bad length word";
            return false;
        }
        entry->lengthWord = n;
    }
    return true;
}

// One numeric option with its inclusive range. IsValueOption and ParseSensorOption both walk the
// table, so a new row is recognised and range-checked at once, but it has no effect until
// ApplyNumber gets a branch for it.
struct NumberOption {
    const char* name;
    long long low, high;
};

// The upper limits also keep the casts in ApplyNumber in range: identity words fit 32 unsigned
// bits, and the times and counts fit an int. --hold-lock starts at 1, so 0 is refused, while
// --restart-ms accepts 0.
const NumberOption kNumbers[] = {
    {"--vendor", 0, 0xFFFFFFFFLL},        {"--product", 0, 0xFFFFFFFFLL},
    {"--serial-number", 0, 0xFFFFFFFFLL}, {"--firmware", 0, 0xFFFFFFFFLL},
    {"--restart-ms", 0, 3600000},         {"--vanish-after", 0, 1000000000},
    {"--hold-lock", 1, 3600000},
};

// Expects n to have passed the range check of kNumbers already, as it casts without looking. A
// name without a branch here changes nothing and raises no error.
void ApplyNumber(const std::string& option, long long n, SensorSettings* sensor) {
    if (option == "--vendor") {
        sensor->firmware.vendorId = static_cast<uint32_t>(n);
    } else if (option == "--product") {
        sensor->firmware.productId = static_cast<uint32_t>(n);
    } else if (option == "--serial-number") {
        sensor->firmware.serialNumber = static_cast<uint32_t>(n);
    } else if (option == "--firmware") {
        sensor->firmware.firmwareRev = static_cast<uint32_t>(n);
    } else if (option == "--restart-ms") {
        sensor->restartMs = static_cast<int>(n);
    } else if (option == "--vanish-after") {
        sensor->vanishAfter = static_cast<int>(n);
    } else if (option == "--hold-lock") {
        sensor->holdLockMs = static_cast<int>(n);
    }
}

// Decides whether ParseSensorOption claims an option that takes a value. A fault option missing
// from this list would be passed over as not per-sensor, even if the fault plan could parse it.
bool IsValueOption(const std::string& option) {
    static const char* const kValued[] = {
        "--image",    "--inject",       "--endless-listing", "--error-form", "--error",
        "--drop",     "--fail-done",    "--delay",           "--truncate",   "--garble",
        "--announce", "--reply-opcode", "--silent-after"};
    for (const char* v : kValued) {
        if (option == v) {
            return true;
        }
    }
    for (const NumberOption& n : kNumbers) {
        if (option == n.name) {
            return true;
        }
    }
    return false;
}

} // namespace

// True means the option was recognised, not that it was valid, so the caller has to look at *error
// as well. An option that is not known here returns false before *i or the setup is touched.
bool ParseSensorOption(int argc, char** argv, int* i, EmuSetup& setup, std::string* error) {
    const std::string option = argv[*i];
    const bool valued = IsValueOption(option);
    if (!valued && option != "--name-nul") {
        return false;
    }
    // This comes before the value is fetched, so a misplaced option reports the missing sensor
    // even when its value is missing too.
    if (setup.current == nullptr) {
        *error = option + " must follow the sensor it belongs to (e.g. --usb NAME)";
        return true;
    }
    SensorSettings* sensor = setup.current;
    if (option == "--name-nul") {
        sensor->firmware.nameLengthCountsNul = true;
        return true;
    }
    if (*i + 1 >= argc) {
        *error = option + " needs a value";
        return true;
    }
    // From here on *i stands on the value: with --image at index 3 and its folder at 4, the caller
    // gets 4 back and continues at 5.
    const std::string value = argv[++*i];
    if (option == "--image") {
        sensor->firmware.imageDir = value;
        return true;
    }
    if (option == "--endless-listing") {
        sensor->firmware.endlessFolders.push_back(value);
        return true;
    }
    if (option == "--error-form") {
        if (value == "own") {
            sensor->firmware.errorForm = FirmwareModel::ErrorForm::Own;
        } else if (value == "atomic") {
            sensor->firmware.errorForm = FirmwareModel::ErrorForm::Atomic;
        } else {
            *error = "--error-form: expected own or atomic, not '" + value + "'";
        }
        return true;
    }
    if (option == "--inject") {
        FirmwareModel::InjectedEntry entry;
        // The entry is a local, so one that fails halfway through parsing is dropped and the
        // sensor's list stays as it was.
        if (ParseInjected(value, &entry, error)) {
            sensor->firmware.injectedEntries.push_back(entry);
        }
        return true;
    }
    for (const NumberOption& n : kNumbers) {
        if (option == n.name) {
            long long number = 0;
            if (!ParseEmuNumber(value, n.low, n.high, &number)) {
                *error = option + ": bad number '" + value + "'";
            } else {
                ApplyNumber(option, number, sensor);
            }
            return true;
        }
    }
    // Only the fault options named in IsValueOption get this far, from --error and --drop to
    // --silent-after. The sensor's fault plan parses the rule itself and is handed error for its
    // message.
    bool matched = false;
    sensor->faults.AddFromOption(option, value, &matched, error);
    return true;
}

// Stops at the first sensor that fails, so one message is given per run. With no sensors declared
// it succeeds.
bool CheckSensors(const EmuSetup& setup, std::string* error) {
    for (const auto& sensor : setup.sensors) {
        if (sensor->firmware.imageDir.empty()) {
            *error = "sensor " + sensor->name + " has no --image folder";
            return false;
        }
        if (!plat::IsFolder(sensor->firmware.imageDir, plat::Links::Follow)) {
            *error = "image folder " + sensor->firmware.imageDir + " does not exist";
            return false;
        }
    }
    return true;
}

// The literals join into one static string, which stays valid for the whole run and must not be
// freed. The text is kept by hand, so a change to an option or its range has to be repeated here.
const char* SensorOptionsHelp() {
    return "  Per-sensor options (apply to the sensor declared last):\n"
           "    --image DIR            host folder that is the sensor's drive A: (required;\n"
           "                           the sensor writes to it, so give it a copy)\n"
           "    --vendor N, --product N, --serial-number N, --firmware N\n"
           "                           identity words of the configuration record\n"
           "    --name-nul             listed name lengths count a terminating zero byte\n"
           "    --error-form own|atomic\n"
           "                           how a failed command is answered (failures of the\n"
           "                           sensor and --error rules alike): own (default) as\n"
           "                           firmware built from the command classes does, the\n"
           "                           command's own opcode with the error as status and\n"
           "                           no payload, except that Atomic_Arm_Trigger,\n"
           "                           Atomic_Barcode_Get_Data, Atomic_Barcode_Get_Details,\n"
           "                           Atomic_Get_Config and Atomic_Get_System_State send\n"
           "                           their normal reply with the error as status; atomic\n"
           "                           an Atomic_Error (opcode 224). A request with an\n"
           "                           unknown opcode gets an Atomic_Error in both forms.\n"
           "    --inject 'FOLDER|NAME[|KIND[|SIZE[|LENGTHWORD]]]'\n"
           "                           list an extra entry in FOLDER (NAME may use \\xHH)\n"
           "    --endless-listing FOLDER\n"
           "                           a listing of FOLDER never ends: after its entries come\n"
           "                           new files more-1, more-2, ... for as long as asked\n"
           "    --restart-ms MS        how long the sensor is away after a reset (1000)\n"
           "    --vanish-after N       the sensor disappears for good after N exchanges\n"
           "    --hold-lock MS         hold the sensor's exchange lock for MS ms from start\n";
}
