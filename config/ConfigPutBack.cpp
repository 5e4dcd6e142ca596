// Undoing a save that failed after it began to write: the policy and the
// settings document put back as they were read, each checked by reading it
// back, and the words that tell the user what the sensor was left with.
#include "ConfigContext.h"

#include "SensorConnection.h"
#include "SensorFileSystem.h"
#include "SensorFiles.h"
#include "TextUtil.h"
#include "platform/Files.h"

#include <string>
#include <vector>

namespace {

const char kLeftAsItWas[] = "The sensor was left as it was.";
const char kNotPutBack[] = "The sensor could not be put back as it was:";

enum class PutBackResult { Unchanged, Rewritten, Failed };

// The file at path as the sensor holds it now, on a connection of its own.
bool ReadBack(const SensorChoice& chosen, const std::string& path, std::string* bytes) {
    SensorConnection sensor(chosen);
    if (!sensor.Open().Ok()) {
        return false;
    }
    SensorFileData file;
    if (!ReadSensorFile(sensor.Record(), path, &file).Ok()) {
        return false;
    }
    bytes->assign(file.Text(), file.size);
    return true;
}

// A file that still holds what was read is left alone (a write the sensor
// refused changed nothing); otherwise it is written again. What the sensor
// holds afterwards decides, read back: a write whose answer was lost may
// have landed all the same.
PutBackResult PutFileBack(const SensorChoice& chosen, const std::string& path,
                          const std::string& original) {
    std::string now;
    if (ReadBack(chosen, path, &now) && now == original) {
        return PutBackResult::Unchanged;
    }
    SensorFileSystem files(chosen);
    files.UploadBytes(original, path.c_str());
    return ReadBack(chosen, path, &now) && now == original ? PutBackResult::Rewritten
                                                           : PutBackResult::Failed;
}

// Removes the policy folder's entry name, a policy the failed save wrote
// under a new name. True when the folder no longer lists it.
bool RemoveNewPolicy(const SensorChoice& chosen, const std::string& name) {
    SensorConnection sensor(chosen);
    if (!sensor.Open().Ok()) {
        return false;
    }
    // Holds the listing lock until the listed name has been deleted.
    SensorListing listing(sensor.Record(), kPolicyFolder);
    while (listing.Next()) {
        if (listing.Name() == name) {
            return Tarn_File_Delete(sensor.Record(), name.c_str(),
                                    SensorNameLength(name.c_str())) == GEN_OK;
        }
    }
    return listing.Ended() || listing.CutOff();
}

// A sensor file's name as part of a local file name: anything but letters,
// digits, '.', '-' and '_' becomes '_', so that a name from the sensor can
// neither leave the work folder nor hide.
std::string LocalName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        out.push_back(plain ? c : '_');
    }
    return out.empty() || out[0] == '.' ? "_" + out : out;
}

// Keeps bytes, a file as it was read from the sensor, in a new file of the
// work folder that nothing replaces: "Unit_<serial>_Sensor_<name>", with
// "_2", "_3", ... before ".xml" when that is taken (an earlier failed save's
// copy). The path, or "" when none could be written.
std::string KeepCopy(const std::string& folder, int serial, const std::string& sensorName,
                     const std::string& bytes) {
    std::string stem = LocalName(sensorName);
    std::string extension;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".xml") == 0) {
        extension = ".xml";
        stem.resize(stem.size() - 4);
    }
    for (int n = 1; n <= 100; ++n) {
        const std::string path =
            Format("%s/Unit_%d_Sensor_%s%s%s", folder.c_str(), serial, stem.c_str(),
                   n > 1 ? Format("_%d", n).c_str() : "", extension.c_str());
        if (plat::WriteFile(path, bytes.data(), bytes.size(), {plat::WriteMode::CreateNew, 0600})) {
            return path;
        }
        if (!plat::PathExists(path)) {
            return "";
        }
    }
    return "";
}

// A word of a command line for a person to paste: as it is when it holds
// only characters no shell treats specially, else in single quotes (names
// from the sensor and the work folder may hold anything).
std::string ShellWord(const std::string& word) {
    const bool plain =
        !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "abcdefghijklmnopqrstuvwxyz"
                                                "0123456789_/.:+,=@%-") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// "CorvCtl" with the options that pick the sensor this save was made on,
// so that a repair goes to that sensor and not to the first one.
std::string RepairTool(const SensorChoice& sensor) {
    std::string tool = "CorvCtl";
    if (sensor.Serial()) {
        tool += sensor.portPath.empty() ? Format(" --com %d", static_cast<int>(sensor.comPort))
                                        : " --port " + ShellWord(sensor.portPath);
        tool += Format(" --baud %u", static_cast<unsigned>(sensor.baudRate));
        if (sensor.framed) {
            tool += " --nx";
        }
    } else if (!sensor.path.empty()) {
        tool += " --path " + ShellWord(sensor.path);
    } else if (sensor.index != 0) {
        tool += Format(" --index %d", static_cast<int>(sensor.index));
    }
    return tool;
}

// The line for a file that could not be put back: what it may hold, where
// its bytes as read are kept and how to put them back.
std::string RepairLine(const SensorChoice& sensor, const std::string& sensorPath,
                       const char* mayHold, const std::string& kept) {
    if (kept.empty()) {
        return Format("%s could not be put back: it may %s. Its bytes as read could not be "
                      "kept in the work folder.",
                      sensorPath.c_str(), mayHold);
    }
    return Format("%s could not be put back: it may %s. Its bytes as read are kept in %s; put "
                  "them back with: %s put %s %s",
                  sensorPath.c_str(), mayHold, kept.c_str(), RepairTool(sensor).c_str(),
                  ShellWord(kept).c_str(), ShellWord(sensorPath).c_str());
}

} // namespace

void ConfigContext::PutBack(std::string* note) {
    const std::string policyName = m_Read_Policy_Name;
    const std::string policyPath = Format("%s/%s", kPolicyFolder, policyName.c_str());
    const std::string newName = m_Config.m_Policy;
    // The policy first: a sensor without one cannot be read by the tools.
    // A file no change was sent for is as it was.
    bool newRemoved = true;
    if ((m_Sent & kSentPolicy) && newName != policyName) {
        newRemoved = RemoveNewPolicy(m_Sensor, newName);
    }
    const PutBackResult policy = (m_Sent & (kSentPolicyDelete | kSentPolicy))
                                     ? PutFileBack(m_Sensor, policyPath, m_Read_Policy)
                                     : PutBackResult::Unchanged;
    const PutBackResult settings =
        (m_Sent & kSentSettings) ? PutFileBack(m_Sensor, kSettingsDocumentPath, m_Read_Settings)
                                 : PutBackResult::Unchanged;

    std::string message = Narrow(m_Message);
    if (!message.empty() && message.back() != '\n') {
        message += "\n";
    }
    if (newRemoved && policy != PutBackResult::Failed && settings != PutBackResult::Failed) {
        SetMessage(message + kLeftAsItWas);
        std::vector<std::string> rewritten;
        if (policy == PutBackResult::Rewritten) {
            rewritten.push_back(policyPath);
        }
        if (settings == PutBackResult::Rewritten) {
            rewritten.push_back(kSettingsDocumentPath);
        }
        if (rewritten.empty()) {
            *note = "the save failed before it changed anything; the sensor is as it was";
        } else if (rewritten.size() == 1) {
            *note = "the save failed; " + rewritten[0] +
                    " was put back as it was read; the sensor is as it was";
        } else {
            *note = "the save failed; " + rewritten[0] + " and " + rewritten[1] +
                    " were put back as they were read; the sensor is as it was";
        }
        return;
    }
    const std::string folder = Narrow(m_Work_Folder);
    const int serial = m_Config.m_Serial_Number;
    std::vector<std::string> lines;
    if (policy == PutBackResult::Failed) {
        lines.push_back(RepairLine(m_Sensor, policyPath,
                                   "be missing or hold the new policy or part of it",
                                   KeepCopy(folder, serial, policyName, m_Read_Policy)));
    } else {
        lines.push_back(policyPath + " is as it was.");
    }
    if (!newRemoved) {
        const std::string newPath = Format("%s/%s", kPolicyFolder, newName.c_str());
        lines.push_back(Format("%s, the new policy, could not be removed; remove it with: %s rm %s",
                               newPath.c_str(), RepairTool(m_Sensor).c_str(),
                               ShellWord(newPath).c_str()));
    }
    if (settings == PutBackResult::Failed) {
        lines.push_back(RepairLine(m_Sensor, kSettingsDocumentPath,
                                   "hold the new settings document or part of it",
                                   KeepCopy(folder, serial, "FWIni.xml", m_Read_Settings)));
    } else {
        lines.push_back(std::string(kSettingsDocumentPath) + " is as it was.");
    }
    message += kNotPutBack;
    for (const std::string& line : lines) {
        message += "\n" + line;
    }
    SetMessage(message);
    *note = "the save failed and the sensor could not be put back as it was:";
    for (const std::string& line : lines) {
        *note += "\n" + line;
    }
}
