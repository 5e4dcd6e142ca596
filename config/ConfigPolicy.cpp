// The active policy: the first ".xml" file of "A:/config/policy", read and
// rewritten through a local copy in the work folder.
#include "ConfigContext.h"

#include "PolicyDocument.h"
#include "SensorConnection.h"
#include "SensorFileSystem.h"
#include "SensorFiles.h"
#include "TextUtil.h"
#include "ToolLocks.h"
#include "WorkFolder.h"
#include "platform/Files.h"
#include "platform/Interrupts.h"

#include <algorithm>

namespace {

// Walks the policy folder's listing to the first name that contains ".xml".
bool FindPolicyEntry(SensorListing& listing, std::string* name) {
    while (listing.Next()) {
        *name = listing.Name();
        if (name->find(".xml") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// After a search that found nothing: true when that is because the folder
// holds no policy file (its listing ended after an entry, or was searched no
// further); false when a call of the search failed. A listing that ends at
// once is a failure of its first call.
bool NoPolicyFile(const SensorListing& listing) {
    return listing.CutOff() || (listing.Ended() && listing.Count() > 0);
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
    SensorConnection sensor(m_Sensor);
    const SensorStep opened = sensor.Open();
    if (!opened.Ok()) {
        return Report(opened);
    }
    // Holds the listing lock until the listed name has been read.
    SensorListing listing(sensor.Record(), kPolicyFolder);
    std::string name;
    if (!FindPolicyEntry(listing, &name)) {
        if (NoPolicyFile(listing)) {
            SetMessage("File Not Found!");
            return -1;
        }
        return Report(listing.Stop());
    }
    SensorFileData file;
    const SensorStep read =
        ReadSensorFile(sensor.Record(), name, &file, TARN_FILE_READ_DEFAULT_CAPACITY,
                       "Error reading in XML data from policy file on sensor!");
    if (!read.Ok()) {
        return Report(read);
    }
    sensor.Close();
    m_Read_Policy_Name = name;
    m_Read_Policy.assign(file.Text(), file.size);

    const std::string text = ToTextMode(std::string(file.Text(), file.size));
    if (!WriteWorkFile(localPath, text.data(), text.size())) {
        SetMessage(Format("Communicaton Error! Could Not Write File: %s\n", localPath.c_str()));
        return -1;
    }
    return 0;
}

int ConfigContext::DeletePolicyFile() {
    SensorConnection sensor(m_Sensor);
    const SensorStep opened = sensor.Open();
    if (!opened.Ok()) {
        return Report(opened);
    }
    // Holds the listing lock until the listed name has been deleted.
    SensorListing listing(sensor.Record(), kPolicyFolder);
    std::string name;
    if (!FindPolicyEntry(listing, &name)) {
        return NoPolicyFile(listing) ? 0 : Report(listing.Stop()); // 0: nothing to delete
    }
    m_Sent |= kSentPolicyDelete;
    const int rc = Tarn_File_Delete(sensor.Record(), name.c_str(), SensorNameLength(name.c_str()));
    if (rc != GEN_OK) {
        return ReportStatus(rc, "Tarn_File_Delete");
    }
    return 0;
}

int ConfigContext::LoadPolicy(PolicyDocument* policy) {
    const std::string localCopy = PolicyCopyPath();
    const int rc = FetchPolicyFile(localCopy);
    if (rc != 0) {
        return rc;
    }
    const bool loaded = policy->Load(localCopy);
    plat::RemoveFile(localCopy);
    if (!loaded) {
        SetMessage(Format("Error Reading Policy File (%s)!", localCopy.c_str()));
        return -1;
    }
    return 0;
}

int ConfigContext::ReadPolicy() {
    m_Config.m_Policy[0] = '\0';
    m_Message.clear();
    // The local copy lives from the fetch to its removal after the load.
    ToolLock workFiles(WorkFilesLockName().c_str());
    const std::string localCopy = PolicyCopyPath();
    plat::InterruptCleanup removeCopy([localCopy] { plat::RemoveFile(localCopy); });
    PolicyDocument policy;
    const int rc = LoadPolicy(&policy);
    if (rc != 0) {
        return rc;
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
    PolicyDocument policy;
    const int rc = LoadPolicy(&policy);
    if (rc != 0) {
        return rc;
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
    if (!policy.Save(PolicyCopyPath(), &failure)) {
        SetMessage("Writing Temporary Policy File Failed\r\n" + failure);
        return -1;
    }
    return 0;
}

int ConfigContext::ReplacePolicy() {
    if (DeletePolicyFile() != 0) {
        SetMessage("Removing Existing Policy File Failed\r\n");
        return -1;
    }
    return UploadPolicy();
}

int ConfigContext::UploadPolicy() {
    const std::string localCopy = PolicyCopyPath();
    const std::string sensorPath = Format("%s/%s", kPolicyFolder, m_Config.m_Policy);
    SensorFileSystem files(m_Sensor);
    const bool uploaded = files.UploadFile(localCopy.c_str(), sensorPath.c_str());
    m_Sent |= files.m_Write_Sent ? kSentPolicy : 0;
    if (!uploaded) {
        SetMessage(Format("File Upload Failed for file %s", localCopy.c_str()));
        return -1;
    }
    plat::RemoveFile(localCopy);
    return 0;
}
