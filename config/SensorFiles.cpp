// Sensor file reads, with the failing call named.
#include "SensorFiles.h"

#include "SensorConnection.h"

#include <new>

const char kSettingsDocumentPath[] = "A:/config/FWIni.xml";

namespace {

const char kNoSettingsBuffer[] = "Error reading in XML data from FWIni.xml file on sensor!";

} // namespace

SensorStep ReadSensorFile(TarnConnection* sensor, const std::string& path, SensorFileData* file,
                          uint32_t capacity, const char* noBufferText) {
    file->size = 0;
    file->bytes.reset(new (std::nothrow) unsigned char[capacity]());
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
    file->size = attrs.size;
    return SensorStep();
}

SensorStep ReadSettingsDocument(TarnConnection* sensor, SensorFileData* file) {
    return ReadSensorFile(sensor, kSettingsDocumentPath, file, TARN_FILE_READ_DEFAULT_CAPACITY,
                          kNoSettingsBuffer);
}

SensorStep ReadSettingsDocument(SensorFileData* file) {
    SensorConnection sensor;
    const int rc = sensor.Open();
    if (rc != GEN_OK) {
        return SensorStep::Failed("Tarn_Open", rc);
    }
    return ReadSettingsDocument(sensor.Record(), file);
}
