// The active policy: the first ".xml" file of "A:/config/policy", read and
// rewritten through a local copy in the work folder.
#include "ConfigContext.h"

#include "PolicyDocument.h"
#include "SensorConnection.h"
#include "SensorFileSystem.h"
#include "TextUtil.h"
#include "ToolLocks.h"
#include "platform/WorkFiles.h"

#include <algorithm>

namespace {

const char kPolicyFolder[] = "A:/config/policy";
constexpr int kEndOfListing = 142;

// A listing reports a name's bytes and a length that may or may not count a
// terminating zero; the name is cut at that length and always terminated here.
std::string ListedName(const char* bytes, int32_t length) {
    const int32_t n = std::max<int32_t>(0, std::min<int32_t>(length, TARN_MAX_NAME_LENGTH));
    return std::string(bytes, strnlen(bytes, static_cast<size_t>(n)));
}

// Changes to the policy folder and walks its listing to the first name that
// contains ".xml". 0 with the name; otherwise the failing status and the call
// that gave it (kEndOfListing from Tarn_File_Dir_FindNext: no such file).
int FindPolicyEntry(TarnConnection* sensor, std::string& name, const char** call) {
    *call = "Tarn_File_CD";
    int rc = Tarn_File_CD(sensor, kPolicyFolder, SensorNameLength(kPolicyFolder));
    if (rc != GEN_OK) {
        return rc;
    }
    TarnFileAttributes attrs{};
    char bytes[TARN_MAX_NAME_LENGTH] = {};
    int32_t length = 0;
    *call = "Tarn_File_Dir_FindFirst";
    rc = Tarn_File_Dir_FindFirst(sensor, &attrs, bytes, &length, sizeof bytes);
    for (std::size_t listed = 1; rc == GEN_OK; ++listed) {
        name = ListedName(bytes, length);
        if (name.find(".xml") != std::string::npos) {
            return GEN_OK;
        }
        *call = "Tarn_File_Dir_FindNext";
        // A listing that never ends is searched no further, as if it had ended.
        rc = listed < kMaxListingEntries
                 ? Tarn_File_Dir_FindNext(sensor, &attrs, bytes, &length, sizeof bytes)
                 : kEndOfListing;
    }
    return rc;
}

// The policy's name as shown and the file name it is stored under.
std::string PolicyName(int32_t deviceType, int policyNum, int bluePD) {
    if (deviceType == DEVICE_SK40) {
        return Format("V%dP%.2d", bluePD == 1 ? 3 : 1, policyNum);
    }
    return Format("P%d", policyNum);
}

} // namespace

int ConfigContext::FetchPolicyFile(const std::string& localPath) {
    SensorConnection sensor;
    int rc = sensor.Open();
    if (rc != GEN_OK) {
        return ReportStatus(rc, "Tarn_Open");
    }
    // From the change of folder to the read of the listed name.
    ToolLock listing(kListingLockName);
    std::string name;
    const char* call = nullptr;
    rc = FindPolicyEntry(sensor.Record(), name, &call);
    if (rc == kEndOfListing && call == std::string("Tarn_File_Dir_FindNext")) {
        SetMessage("File Not Found!");
        return -1;
    }
    if (rc != GEN_OK) {
        return ReportStatus(rc, call);
    }
    ReadBuffer buffer = NewReadBuffer();
    if (!buffer) {
        SetMessage("Error reading in XML data from policy file on sensor!");
        return -1;
    }
    TarnFileAttributes attrs{};
    rc = Tarn_File_Read(sensor.Record(), name.c_str(), SensorNameLength(name.c_str()), buffer.get(),
                        &attrs);
    if (rc != GEN_OK) {
        return ReportStatus(rc, "Tarn_File_Read");
    }
    sensor.Close();

    const uint32_t length = std::min(attrs.size, TARN_FILE_READ_DEFAULT_CAPACITY);
    const std::string text = ToTextMode(std::string(reinterpret_cast<char*>(buffer.get()), length));
    if (!plat::WorkFileCreate(localPath, text.data(), text.size())) {
        SetMessage(Format("Communicaton Error! Could Not Write File: %s\n", localPath.c_str()));
        return -1;
    }
    return 0;
}

int ConfigContext::DeletePolicyFile() {
    SensorConnection sensor;
    int rc = sensor.Open();
    if (rc != GEN_OK) {
        return ReportStatus(rc, "Tarn_Open");
    }
    // From the change of folder to the delete of the listed name.
    ToolLock listing(kListingLockName);
    std::string name;
    const char* call = nullptr;
    rc = FindPolicyEntry(sensor.Record(), name, &call);
    if (rc == kEndOfListing && call == std::string("Tarn_File_Dir_FindNext")) {
        return 0; // nothing to delete
    }
    if (rc != GEN_OK) {
        return ReportStatus(rc, call);
    }
    rc = Tarn_File_Delete(sensor.Record(), name.c_str(), SensorNameLength(name.c_str()));
    if (rc != GEN_OK) {
        return ReportStatus(rc, "Tarn_File_Delete");
    }
    return 0;
}

int ConfigContext::ReadPolicy() {
    m_Config.m_Policy[0] = '\0';
    m_Message.clear();
    // The local copy lives from the fetch to its removal after the load.
    ToolLock workFiles(kWorkFilesLockName);
    const std::string localCopy = PolicyCopyPath();
    int rc = FetchPolicyFile(localCopy);
    if (rc != 0) {
        return rc;
    }
    PolicyDocument policy;
    const bool loaded = policy.Load(localCopy);
    plat::WorkFileRemove(localCopy);
    if (!loaded) {
        SetMessage(Format("Error Reading Policy File (%s)!", localCopy.c_str()));
        return -1;
    }
    m_Config.m_Default_Timeout =
        static_cast<uint16_t>(policy.GetInt("FWConfig", "Opt_DefaultTimeout"));
    m_Config.m_Extractor = policy.GetInt("Policy", "TemplateReturned") == 3 ? 1 : 0;
    const std::string name =
        PolicyName(m_Config.m_Device_Type, policy.GetInt("Policy", "PolicyNum"),
                   policy.GetInt("Policy", "BluePD"));
    CopyText(m_Config.m_Policy, sizeof m_Config.m_Policy, name.c_str());
    policy.GetSKU(m_Config.m_SKU, sizeof m_Config.m_SKU);
    return 0;
}

int ConfigContext::RewritePolicy() {
    const int rc = PreparePolicy();
    return rc != 0 ? rc : ReplacePolicy();
}

int ConfigContext::PreparePolicy() {
    m_Config.m_Policy[0] = '\0';
    m_Message.clear();
    const std::string localCopy = PolicyCopyPath();
    int rc = FetchPolicyFile(localCopy);
    if (rc != 0) {
        return rc;
    }
    PolicyDocument policy;
    const bool loaded = policy.Load(localCopy);
    plat::WorkFileRemove(localCopy);
    if (!loaded) {
        SetMessage(Format("Error Reading Policy File (%s)!", localCopy.c_str()));
        return -1;
    }
    if (!policy.SetInt("FWConfig", "Opt_DefaultTimeout", m_Config.m_Default_Timeout) ||
        !policy.SetInt("Policy", "TemplateReturned", m_Config.m_Extractor == 1 ? 3 : 0)) {
        SetMessage("Error setting default timeout!");
        return -1;
    }
    const std::string fileName =
        PolicyName(m_Config.m_Device_Type, policy.GetInt("Policy", "PolicyNum"),
                   policy.GetInt("Policy", "BluePD")) +
        ".xml";
    CopyText(m_Config.m_Policy, sizeof m_Config.m_Policy, fileName.c_str());
    // A document that would not read back as it stands is not written; the
    // message names where it would read otherwise.
    std::string failure;
    if (!policy.Save(localCopy, &failure)) {
        SetMessage("Writing Temporary Policy File Failed\r\n" + failure);
        return -1;
    }
    return 0;
}

int ConfigContext::ReplacePolicy() {
    const std::string localCopy = PolicyCopyPath();
    const std::string sensorPath = Format("%s/%s", kPolicyFolder, m_Config.m_Policy);
    if (DeletePolicyFile() != 0) {
        SetMessage("Removing Existing Policy File Failed\r\n");
        return -1;
    }
    SensorFileSystem files;
    if (!files.UploadFile(localCopy.c_str(), sensorPath.c_str())) {
        SetMessage(Format("File Upload Failed for file %s", localCopy.c_str()));
        return -1;
    }
    plat::WorkFileRemove(localCopy);
    return 0;
}
