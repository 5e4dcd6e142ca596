// The configuration core as the front ends see it: one context per user
// action (query or save). Every operation opens the chosen sensor (m_Sensor,
// by default the first one) itself and closes it before it returns. Results: 0 success, a device
// status code when a device call failed, -1 when a configuration step failed; on every failure
// m_Message holds the text for the user.
#pragma once

#include "SensorChoice.h"
#include "SensorConfig.h"

#include <cstdint>
#include <functional>
#include <string>

class PolicyDocument;
struct SensorStep;

class ConfigContext {
public:
    ConfigContext();

    SensorConfig m_Config;
    std::wstring m_Message;
    std::wstring m_Work_Folder;
    // The sensor every operation opens (default: the first one found).
    SensorChoice m_Sensor;
    // How Save waits out the sensor's restart, given the milliseconds; empty
    // (the default) sleeps. A front end that must stay responsive meanwhile
    // waits its own way.
    std::function<void(uint32_t)> m_Restart_Wait;

    // The query, in this order, stopping at the first non-zero result.
    int Identify();     // serial number, firmware revision, device type
    int ReadSettings(); // serial number, baud code, board revision
    int ReadPolicy();   // policy name, SKU, extractor, default timeout
    // The three, in that order: the whole query as the front ends run it.
    int Query();

    // Writes m_Baud_Code, m_Extractor and m_Default_Timeout of config to the
    // sensor (settings document, then policy) and restarts it; blocks for the
    // 4000 ms restart allowance after the reset. Both documents are read,
    // rewritten and checked into their local copies before either is put on
    // the sensor: a save that fails there has changed nothing on it. A save
    // that fails once it has begun to write puts both files back as they
    // were read (the message then says so, or, when that fails too, which
    // file is in which state and where the copies as read are kept).
    // Interrupts are held from the first write until the sensor is whole.
    int Save(SensorConfig config);

    // Steps of the save, usable on their own.
    int ReadSettingsSerial(); // the settings document's serial number; 0 on failure
    int RewriteSettings();    // PrepareSettings, then UploadSettings
    int RewritePolicy();      // PreparePolicy, then ReplacePolicy

    // The halves of the two rewrites. Prepare: read the document from the
    // sensor, change it and write its local copy (settings: the temporary
    // file; policy: the local policy copy, with m_Policy its new file name).
    // Then: put the local copy on the sensor and remove it.
    int PrepareSettings();
    int UploadSettings();
    int PreparePolicy();
    int ReplacePolicy(); // DeletePolicyFile, then UploadPolicy
    int UploadPolicy();  // the local policy copy to the sensor under m_Policy

    int FetchPolicyFile(const std::string& localPath);
    int DeletePolicyFile();

    // Sets m_Message for a failed device call and hands the code back.
    int ReportStatus(int code, const char* callName);
    // Sets m_Message for a step on the sensor that failed; hands back the
    // failed call's status, or -1 for a failure that is not a device call's.
    int Report(const SensorStep& step);

    // Local copies in the work folder.
    std::string PolicyCopyPath() const;   // ".../Unit_<serial>_Policy.xml"
    std::string SettingsTempPath() const; // ".../FWIni.xml"

    // The lock over the local copies in m_Work_Folder: the tools' one lock
    // for the installation's work folder, a lock of its own for any other
    // folder (the copies of a context with a folder of its own cannot meet
    // another's, so its query and save need not wait for theirs).
    std::string WorkFilesLockName() const;

private:
    std::wstring m_Shared_Work_Folder; // the installation's, as constructed
    void SetMessage(const std::string& narrow);
    // The writing half of Save, under an interrupt hold.
    int WriteToSensor();
    // After a failed write of the save: the files it sent a change for
    // (m_Sent) back as they were read; m_Message gains what the sensor was
    // left with. note: the interrupt hold's text to set.
    void PutBack(std::string* note);
    // The change requests this context sent to the sensor, by file.
    static constexpr unsigned kSentSettings = 1, kSentPolicyDelete = 2, kSentPolicy = 4;
    unsigned m_Sent = 0;
    // The bytes of the two documents as this context last read them from the
    // sensor, and the name the policy had there.
    std::string m_Read_Settings;
    std::string m_Read_Policy;
    std::string m_Read_Policy_Name;
    // The active policy fetched into its local copy and loaded; the copy is
    // removed whatever the load gave.
    int LoadPolicy(PolicyDocument* policy);
};
