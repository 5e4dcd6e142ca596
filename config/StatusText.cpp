// The status name table and the two sentences built from it.
#include "StatusText.h"

#include <cstdio>

namespace {

struct StatusRow {
    unsigned code;
    const char* name;
};

// Rows both reporters know. The trailing commas of 129 and 130 are part of
// the names as users have always seen them.
const StatusRow kCommonRows[] = {
    {0, "GEN_OK"},
    {1, "GEN_ENCRYPTION_FAIL"},
    {2, "GEN_DECRYPTION_FAIL"},
    {4, "GET_PD_INIT_FAIL"},
    {8, "PD_HISTOGRAM_FAIL"},
    {16, "INVALID_ACQ_MODE"},
    {32, "BURNIN_THREAD_FAIL"},
    {64, "UPDATER_THREAD_FAIL"},
    {128, "GEN_ERROR_START"},
    {129, "GEN_ERROR_PROCESSING,"},
    {130, "GEN_ERROR_VERIFY,"},
    {131, "GEN_ERROR_MATCH"},
    {132, "GEN_ERROR_INTERNAL"},
    {133, "GEN_ERROR_INVALID_CMD"},
    {134, "GEN_ERROR_PARAMETER"},
    {135, "GEN_NOT_SUPPORTED"},
    {136, "GEN_INVALID_ARGUEMENT"},
    {137, "GEN_ERROR_TIMEOUT"},
    {139, "GEN_ERROR_COMM_TIMEOUT"},
    {169, "GEN_LAST"},
};

const StatusRow kFileSystemRows[] = {
    {140, "GEN_FS_ERR_CD"},
    {141, "GEN_FS_ERR_DELETE"},
    {142, "GEN_FS_ERR_FIND"},
    {143, "GEN_FS_ERR_WRITE"},
    {144, "GEN_FS_ERR_READ"},
    {145, "GEN_FS_ERR_FORMAT"},
    {146, "GEN_ERROR_MEMORY"},
    {147, "GEN_ERROR_RECORD_NOT_FOUND"},
    {148, "GEN_VER_INVALID_RECORD_FORMAT"},
    {149, "GEN_ERROR_DB_FULL"},
    {150, "GEN_ERROR_INVALID_SIZE"},
    {151, "GEN_ERROR_TAG_NOT_FOUND"},
    {152, "GEN_ERROR_APP_BUSY"},
    {153, "GEN_ERROR_DEVICE_UNCONFIGURED"},
    {154, "GEN_ERROR_TIMEOUT_LATENT"},
    {155, "GEN_ERROR_DB_NOT_LOADED"},
    {156, "GEN_ERROR_DB_DOESNOT_EXIST"},
    {157, "GEN_ERROR_ENROLLMENTS_DO_NOT_MATCH"},
    {158, "GEN_ERROR_USER_NOT_FOUND"},
    {159, "GEN_ERROR_DB_USER_FINGERS_FULL"},
    {160, "GEN_ERROR_DB_USERS_FULL"},
    {161, "GEN_ERROR_USER_EXISTS"},
    {162, "GEN_ERROR_DEVICE_NOT_FOUND"},
    {163, "GEN_ERROR_DEVICE_NOT_READY"},
    {164, "GEN_ERROR_PIPE_READ"},
    {165, "GEN_ERROR_PIPE_WRITE"},
    {166, "GEN_ERROR_SENGINE_SHUTTING_DOWN"},
    {167, "GEN_ERROR_SPOOF_DETECTED"},
};

template <size_t N> const char* Find(const StatusRow (&rows)[N], unsigned code) {
    for (const StatusRow& row : rows) {
        if (row.code == code) {
            return row.name;
        }
    }
    return nullptr;
}

std::string Sentence(const char* callName, const std::string& statusName) {
    return std::string("Communication Error! Call to ") + (callName ? callName : "") +
           " returned " + statusName;
}

} // namespace

std::string StatusName(int code, StatusRows rows) {
    // The lookup is by the unsigned value, so no negative code can match a row.
    const unsigned key = static_cast<unsigned>(code);
    const char* name = Find(kCommonRows, key);
    if (!name && rows == StatusRows::FileSystem) {
        name = Find(kFileSystemRows, key);
    }
    if (name) {
        return name;
    }
    char text[48];
    std::snprintf(text, sizeof text, "Unknown error code: %d", code);
    return text;
}

std::string ContextStatusSentence(int code, const char* callName) {
    return Sentence(callName, StatusName(code, StatusRows::Context));
}

std::string FileSystemStatusSentence(int code, const char* callName) {
    return Sentence(callName, StatusName(code, StatusRows::FileSystem)) + "\r\n" +
           "*** Need to update for new error codes ***";
}

std::string CallStatusText(const char* call, int status) {
    const std::string name = StatusName(status, StatusRows::FileSystem);
    char text[160];
    if (name.rfind("Unknown error code", 0) == 0) {
        std::snprintf(text, sizeof text, "%s returned status %d", call, status);
    } else {
        std::snprintf(text, sizeof text, "%s returned %s (%d)", call, name.c_str(), status);
    }
    return text;
}
