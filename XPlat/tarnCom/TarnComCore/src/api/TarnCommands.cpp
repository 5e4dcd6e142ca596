// The command functions of the device API: each runs exactly one exchange.
#include "api/TarnAPI.h"

#include "cmd/CommandFactory.h"
#include "cmd/Commands.h"
#include "handler/CommandRegistry.h"
#include "handler/Execute.h"
#include "platform/Clock.h"

#include <cstring>
#include <memory>

namespace {

using CmdPtr = std::unique_ptr<ICmd>;

bool IsOpen(const TarnConnection* conn) {
    return RegisteredTransport(conn) != nullptr;
}

bool NameTooLong(int nameLength) {
    return nameLength < 0 || nameLength > TARN_MAX_NAME_LENGTH;
}

// Runs the exchange and destroys the request. GEN_OK with *reply set to the
// sensor's reply; the sensor's status for an Atomic_Error reply or any reply
// whose header status is not 0; 139 without a reply.
int Run(TarnConnection* conn, CmdPtr request, CmdPtr* reply) {
    reply->reset(Execute(conn, request.get()));
    request.reset();
    if (!*reply) {
        return GEN_ERROR_COMM_TIMEOUT;
    }
    if (auto* error = dynamic_cast<Atomic_Error*>(reply->get())) {
        const int status = error->GetErrorCode();
        reply->reset();
        return status;
    }
    // A command that failed on the sensor may also answer in its own class,
    // with the error in the header's status: header only (Execute keeps such
    // a reply although it does not parse as the class), or the class's
    // normal reply for the few classes that always send it. Either way it
    // carries no results, and taking it for success would hide the failure.
    const int status = (*reply)->Status();
    if (status != GEN_OK) {
        reply->reset();
    }
    return status;
}

// For the functions that copy results out: the reply as T, or null when it
// is of another class. (An Atomic_Error reply with status 0 reaches here as
// GEN_OK without a reply: it carries no results, so it is not a success.)
template <class T> T* Expect(const CmdPtr& reply) {
    return reply ? dynamic_cast<T*>(reply.get()) : nullptr;
}

// The shape shared by CD and Delete: a name, no results.
template <class T, class Prepare>
int NameOnly(TarnConnection* conn, const char* name, int nameLength, Prepare prepare) {
    if (NameTooLong(nameLength)) {
        return GEN_ERROR_INVALID_SIZE;
    }
    if (!name && nameLength > 0) {
        return GEN_INVALID_ARGUEMENT;
    }
    if (!IsOpen(conn)) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    auto request = CreateCommandOf<T>();
    if (!request || !request->SetName(name, static_cast<uint32_t>(nameLength))) {
        return GEN_ERROR_COMM_TIMEOUT;
    }
    prepare(*request);
    CmdPtr reply;
    return Run(conn, std::move(request), &reply);
}

template <class T>
int FindEntry(TarnConnection* conn, TarnFileAttributes* attrs, char* name, int32_t* nameLength,
              int32_t nameCapacity) {
    if (!attrs || !name || !nameLength || nameCapacity < 0) {
        return GEN_INVALID_ARGUEMENT;
    }
    if (!IsOpen(conn)) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    auto request = CreateCommandOf<T>();
    if (!request) {
        return GEN_ERROR_COMM_TIMEOUT;
    }
    CmdPtr reply;
    const int status = Run(conn, std::move(request), &reply);
    if (status != GEN_OK) {
        return status;
    }
    const T* entry = Expect<T>(reply);
    if (!entry) {
        return GEN_ERROR_COMM_TIMEOUT;
    }
    const uint32_t length = entry->GetNameLength();
    if (length > static_cast<uint32_t>(nameCapacity)) {
        return GEN_ERROR_INVALID_SIZE;
    }
    *attrs = entry->GetAttributes();
    std::memcpy(name, entry->GetName(), length);
    *nameLength = static_cast<int32_t>(length);
    return GEN_OK;
}

} // namespace

int Tarn_Get_Config(TarnConnection* conn, TarnConfigRecord* config) {
    if (!config) {
        return GEN_INVALID_ARGUEMENT;
    }
    if (!IsOpen(conn)) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    auto request = CreateCommandOf<Atomic_Get_Config>();
    if (!request) {
        return GEN_ERROR_COMM_TIMEOUT;
    }
    request->requestedLength = TARN_CONFIG_RECORD_SIZE;
    CmdPtr reply;
    const int status = Run(conn, std::move(request), &reply);
    if (status != GEN_OK) {
        return status;
    }
    const Atomic_Get_Config* result = Expect<Atomic_Get_Config>(reply);
    if (!result) {
        return GEN_ERROR_COMM_TIMEOUT;
    }
    *config = result->GetConfig();
    return GEN_OK;
}

int Tarn_Reset(TarnConnection* conn) {
    if (!IsOpen(conn)) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    auto request = CreateCommandOf<Atomic_Reset>();
    if (!request) {
        return GEN_ERROR_COMM_TIMEOUT;
    }
    CmdPtr reply;
    return Run(conn, std::move(request), &reply);
}

int Tarn_File_Read(TarnConnection* conn, const char* name, int nameLength, unsigned char* data,
                   TarnFileAttributes* attrs, uint32_t capacity) {
    if (NameTooLong(nameLength)) {
        return GEN_ERROR_INVALID_SIZE;
    }
    if ((!name && nameLength > 0) || !attrs || (!data && capacity > 0)) {
        return GEN_INVALID_ARGUEMENT;
    }
    if (!IsOpen(conn)) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    std::memset(attrs, 0, sizeof *attrs);
    auto request = CreateCommandOf<Atomic_File_Read>();
    if (!request || !request->SetName(name, static_cast<uint32_t>(nameLength))) {
        return GEN_ERROR_COMM_TIMEOUT;
    }
    CmdPtr reply;
    const int status = Run(conn, std::move(request), &reply);
    if (status != GEN_OK) {
        return status;
    }
    const Atomic_File_Read* file = Expect<Atomic_File_Read>(reply);
    if (!file || file->GetDataLength() != file->attributes.size) {
        return GEN_ERROR_COMM_TIMEOUT;
    }
    const uint32_t size = file->attributes.size;
    if (size > capacity) {
        return GEN_ERROR_INVALID_SIZE;
    }
    if (size > 0) {
        std::memcpy(data, file->GetData(), size);
    }
    *attrs = file->attributes;
    return GEN_OK;
}

int Tarn_File_Write(TarnConnection* conn, const char* name, int nameLength,
                    const unsigned char* data, TarnFileAttributes attrs) {
    if (NameTooLong(nameLength) || attrs.size > TARN_MAX_WRITE_SIZE) {
        return GEN_ERROR_INVALID_SIZE;
    }
    if ((!name && nameLength > 0) || (!data && attrs.size > 0)) {
        return GEN_INVALID_ARGUEMENT;
    }
    if (!IsOpen(conn)) {
        return GEN_ERROR_DEVICE_NOT_READY;
    }
    auto request = CreateCommandOf<Atomic_File_Write>();
    if (!request || !request->SetName(name, static_cast<uint32_t>(nameLength))) {
        return GEN_ERROR_COMM_TIMEOUT;
    }
    attrs.timeStamp = static_cast<uint32_t>(plat::WallClockSeconds());
    request->attributes = attrs;
    request->SetData(data, attrs.size);
    CmdPtr reply;
    return Run(conn, std::move(request), &reply);
}

int Tarn_File_CD(TarnConnection* conn, const char* name, int nameLength) {
    return NameOnly<Atomic_File_CD>(conn, name, nameLength, [](Atomic_File_CD&) {});
}

int Tarn_File_Delete(TarnConnection* conn, const char* name, int nameLength) {
    return NameOnly<Atomic_File_Delete>(conn, name, nameLength,
                                        [](Atomic_File_Delete& request) { request.SetOption(1); });
}

int Tarn_File_Dir_FindFirst(TarnConnection* conn, TarnFileAttributes* attrs, char* name,
                            int32_t* nameLength, int32_t nameCapacity) {
    return FindEntry<Atomic_File_Dir_FindFirst>(conn, attrs, name, nameLength, nameCapacity);
}

int Tarn_File_Dir_FindNext(TarnConnection* conn, TarnFileAttributes* attrs, char* name,
                           int32_t* nameLength, int32_t nameCapacity) {
    return FindEntry<Atomic_File_Dir_FindNext>(conn, attrs, name, nameLength, nameCapacity);
}
