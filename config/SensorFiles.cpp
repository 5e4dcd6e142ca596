// Sensor file reads and folder listings, with the failing call named.
#include "SensorFiles.h"

#include "SensorConnection.h"

#include <algorithm>
#include <cstring>

const char kSettingsDocumentPath[] = "A:/config/FWIni.xml";
const char kPolicyFolder[] = "A:/config/policy";

namespace {

const char kNoSettingsBuffer[] = "Error reading in XML data from FWIni.xml file on sensor!";

} // namespace

SensorStep ReadSensorFile(TarnConnection* sensor, const std::string& path, SensorFileData* file,
                          uint32_t capacity, const char* noBufferText) {
    file->size = 0;
    file->bytes = plat::ZeroedBytes(capacity);
    if (!file->bytes) {
        return noBufferText ? SensorStep::Refused(noBufferText)
                            : SensorStep::Failed("Tarn_File_Read", GEN_ERROR_INVALID_SIZE);
    }
    TarnFileAttributes attrs{};
    const int rc = Tarn_File_Read(sensor, path.c_str(), SensorNameLength(path.c_str()),
                                  file->bytes.get(), &attrs, capacity);
    if (rc != GEN_OK) {
        return SensorStep::Failed("Tarn_File_Read", rc);
    }
    // The API refuses a file larger than the buffer; a size word that says
    // otherwise is not believed.
    if (attrs.size > capacity) {
        return SensorStep::Failed("Tarn_File_Read", GEN_ERROR_INVALID_SIZE);
    }
    file->size = attrs.size;
    return SensorStep();
}

SensorStep ReadSettingsDocument(TarnConnection* sensor, SensorFileData* file) {
    return ReadSensorFile(sensor, kSettingsDocumentPath, file, TARN_FILE_READ_DEFAULT_CAPACITY,
                          kNoSettingsBuffer);
}

SensorStep ReadSettingsDocument(const SensorChoice& choice, SensorFileData* file) {
    SensorConnection sensor(choice);
    const SensorStep opened = sensor.Open();
    return opened.Ok() ? ReadSettingsDocument(sensor.Record(), file) : opened;
}

SensorListing::SensorListing(TarnConnection* sensor, std::string folder, int32_t nameCapacity)
    : m_Lock(kListingLockName), m_Sensor(sensor), m_Folder(std::move(folder)),
      m_Name(static_cast<std::size_t>(nameCapacity > 0 ? nameCapacity : 0) + 1) {}

bool SensorListing::Next() {
    if (m_Stopped) {
        return false;
    }
    if (m_Count >= kMaxListingEntries) {
        m_CutOff = m_Stopped = true;
        return false;
    }
    const int32_t capacity = static_cast<int32_t>(m_Name.size() - 1);
    if (!m_Entered) {
        m_Stop = SensorStep::Of("Tarn_File_CD", Tarn_File_CD(m_Sensor, m_Folder.c_str(),
                                                             SensorNameLength(m_Folder.c_str())));
        m_Entered = m_Stop.Ok();
        if (m_Entered) {
            m_Stop = SensorStep::Of("Tarn_File_Dir_FindFirst",
                                    Tarn_File_Dir_FindFirst(m_Sensor, &m_Attributes, m_Name.data(),
                                                            &m_NameLength, capacity));
        }
    } else {
        m_Stop = SensorStep::Of("Tarn_File_Dir_FindNext",
                                Tarn_File_Dir_FindNext(m_Sensor, &m_Attributes, m_Name.data(),
                                                       &m_NameLength, capacity));
    }
    m_Stopped = !m_Stop.Ok();
    if (m_Stopped) {
        return false;
    }
    ++m_Count;
    return true;
}

std::string SensorListing::Name() const {
    const int32_t n = std::max<int32_t>(
        0, std::min<int32_t>(m_NameLength, static_cast<int32_t>(m_Name.size() - 1)));
    return std::string(m_Name.data(), strnlen(m_Name.data(), static_cast<size_t>(n)));
}

bool SensorListing::Ended() const {
    return m_Entered && m_Stop.status == kEndOfListing && !m_Stop.Ok();
}
