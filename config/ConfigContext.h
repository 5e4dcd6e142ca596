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

    // Writes m_Baud_Code, m_Extractor and m_Default_Timeout of config to the
    // sensor (settings document, then policy) and restarts it; blocks for the
    // 4000 ms restart allowance after the reset. Both documents are read,
    // rewritten and checked into their local copies before either is put on
    // the sensor: a save that fails there has changed nothing on it.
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
    int ReplacePolicy(); // deletes the old policy file first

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

private:
    void SetMessage(const std::string& narrow);
    // The active policy fetched into its local copy and loaded; the copy is
    // removed whatever the load gave.
    int LoadPolicy(PolicyDocument* policy);
};
