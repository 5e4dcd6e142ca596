// Saving: the settings document, then the policy, then a restart of the
// sensor and the allowance for it to come back.
#include "ConfigContext.h"

#include "IniFileParser.h"
#include "SensorConnection.h"
#include "SensorFileSystem.h"
#include "SensorFiles.h"
#include "TextUtil.h"
#include "ToolLocks.h"
#include "WorkFolder.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Interrupts.h"

namespace {

// The sensor is away while it restarts; the next action opens it afresh.
constexpr uint32_t kRestartWaitMs = 4000;

} // namespace

int ConfigContext::Save(SensorConfig config) {
    m_Message.clear();
    m_Config = config;
    // Over the whole save: its local copies, and the restart after which the
    // next save finds the sensor back.
    ToolLock workFiles(WorkFilesLockName().c_str());
    int rc = Identify();
    if (rc != 0) {
        return rc;
    }
    // A failed read leaves 0, which the check of the generated text refuses
    // unless the document's own serial number is 0.
    m_Config.m_Serial_Number = ReadSettingsSerial();
    // The copies' names hold the serial number just read.
    const std::string settingsCopy = SettingsTempPath();
    const std::string policyCopy = PolicyCopyPath();
    plat::InterruptCleanup removeCopies([settingsCopy, policyCopy] {
        plat::RemoveFile(settingsCopy);
        plat::RemoveFile(policyCopy);
    });
    // Both documents are made and checked before the sensor is written to:
    // a policy that cannot be read, changed or written back as it is stops
    // the save while the sensor still holds both documents as they were.
    rc = PrepareSettings();
    if (rc != 0) {
        return rc;
    }
    rc = PreparePolicy();
    if (rc != 0) {
        plat::RemoveFile(settingsCopy);
        return rc;
    }
    rc = WriteToSensor();
    if (rc != 0) {
        return rc;
    }
    if (m_Restart_Wait) {
        m_Restart_Wait(kRestartWaitMs);
    } else {
        plat::SleepMs(kRestartWaitMs);
    }
    return 0;
}

int ConfigContext::WriteToSensor() {
    // From the first write until the sensor holds either both new files or
    // both old ones, and has been told to restart with what it holds: an
    // interrupt then ends the program with the note of how it was left.
    plat::InterruptHold hold;
    const std::string policyPath = Format("%s/%s", kPolicyFolder, m_Config.m_Policy);
    const std::string oldPolicyPath = Format("%s/%s", kPolicyFolder, m_Read_Policy_Name.c_str());
    hold.SetNote(Format("%s was being written", kSettingsDocumentPath));
    m_Sent = 0;
    int rc = UploadSettings();
    if (rc == 0) {
        hold.SetNote(
            Format("%s was written; deleting %s", kSettingsDocumentPath, oldPolicyPath.c_str()));
        if (DeletePolicyFile() != 0) {
            SetMessage("Removing Existing Policy File Failed\r\n");
            rc = -1;
        }
    }
    if (rc == 0) {
        hold.SetNote(Format("%s was written, %s deleted; writing %s", kSettingsDocumentPath,
                            oldPolicyPath.c_str(), policyPath.c_str()));
        rc = UploadPolicy();
    }
    if (rc != 0) {
        // The new copies are of no use once the save is undone.
        plat::RemoveFile(PolicyCopyPath());
        std::string note;
        PutBack(&note);
        hold.SetNote(note);
        return rc;
    }
    hold.SetNote(Format("the configuration was saved: %s and %s were written",
                        kSettingsDocumentPath, policyPath.c_str()));
    // The restart's outcome does not change the save's; the note tells it.
    SensorConnection sensor(m_Sensor);
    if (sensor.Open().Ok() && Tarn_Reset(sensor.Record()) == GEN_OK) {
        hold.SetNote(Format("the configuration was saved: %s and %s were written and the "
                            "sensor restarted",
                            kSettingsDocumentPath, policyPath.c_str()));
    }
    sensor.Close();
    return 0;
}

int ConfigContext::ReadSettingsSerial() {
    SensorFileData file;
    const SensorStep read = ReadSettingsDocument(m_Sensor, &file);
    if (!read.Ok()) {
        Report(read);
        return 0;
    }
    IniFileParser settings(file.Text(), static_cast<int>(file.size));
    return settings.m_Device_Serial_Number;
}

int ConfigContext::RewriteSettings() {
    const int rc = PrepareSettings();
    return rc != 0 ? rc : UploadSettings();
}

int ConfigContext::PrepareSettings() {
    SensorFileData file;
    const SensorStep read = ReadSettingsDocument(m_Sensor, &file);
    if (!read.Ok()) {
        return Report(read);
    }
    m_Read_Settings.assign(file.Text(), file.size);
    IniFileParser settings(file.Text(), static_cast<int>(file.size));
    file.bytes.reset();
    settings.m_Baud_Rate = static_cast<int16_t>(m_Config.m_Baud_Code);

    // Generate reads its text back: a field that would not read back as it
    // was read is refused here, by name.
    int textLength = 0;
    std::unique_ptr<char[]> text(settings.Generate(&textLength));
    if (textLength == -1) {
        SetMessage(Format("Error Generating FWIni.xml! IniFileParser returned: %s", text.get()));
        return -1;
    }
    SensorFileSystem files;
    if (!files.CheckSettingsText(text.get(), textLength, m_Config.m_Serial_Number)) {
        SetMessage(
            Format("Invalid FWIni.xml string returned from IniFileParser\n%s", files.m_Message));
        return -1;
    }
    const std::string tempPath = SettingsTempPath();
    if (!WriteWorkFile(tempPath, text.get(), static_cast<size_t>(textLength))) {
        SetMessage(Format("Cannot open temp FWIni.xml file at: %s", tempPath.c_str()));
        return -1;
    }
    return 0;
}

int ConfigContext::UploadSettings() {
    const std::string tempPath = SettingsTempPath();
    SensorFileSystem files(m_Sensor);
    const bool uploaded = files.UploadFile(tempPath.c_str(), kSettingsDocumentPath);
    m_Sent |= files.m_Write_Sent ? kSentSettings : 0;
    plat::RemoveFile(tempPath);
    if (!uploaded) {
        SetMessage("FWIni.xml File Upload Failed.");
        return -1;
    }
    return 0;
}
