// Device handler: the single instance, and the sensor count and description
// from the device service or, without one, from the USB enumeration.
#include "handler/TarnDeviceHandler.h"

#include "api/TarnAPI.h"
#include "codec/ServiceMessages.h"
#include "handler/DeviceEntry.h"
#include "handler/HandlerLocks.h"
#include "handler/RemoteClient.h"
#include "handler/ServiceStatus.h"
#include "handler/UsbSensorList.h"
#include "transport/service/ServicePipe.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

std::unique_ptr<TarnDeviceHandler> g_Handler;
// Calls between a GetInstance and its ReleaseInstance. Threads that open
// sensors at the same time share the one handler: the last release destroys
// it, so one thread's release never takes it from under another.
int g_Users = 0;

// Copies text into a fixed field, always leaving a terminating zero.
void CopyText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size ? text.size() : size - 1);
}

// One request and its reply on an opened main pipe: 165 when the request
// cannot be written, 164 when the reply cannot be read, else 0.
int Ask(ServicePipe& pipe, uint32_t code, uint32_t argument, const char* caller, uint8_t* reply,
        size_t replySize) {
    uint8_t request[corv_service::kRequestSize];
    corv_service::PackRequest(code, argument, caller, request);
    if (!pipe.HasHandle() || !pipe.WriteRequest(request)) {
        return GEN_ERROR_PIPE_WRITE;
    }
    if (!pipe.HasHandle() || !pipe.Read(reply, replySize)) {
        return GEN_ERROR_PIPE_READ;
    }
    return GEN_OK;
}

} // namespace

TarnDeviceHandler::TarnDeviceHandler() {
    corv_handler::CreateDeviceLock();
}

TarnDeviceHandler* TarnDeviceHandler::GetInstance() {
    corv_handler::DeviceLockGuard guard;
    if (!g_Handler) {
        g_Handler.reset(new TarnDeviceHandler());
    }
    ++g_Users;
    return g_Handler.get();
}

void TarnDeviceHandler::ReleaseInstance() {
    corv_handler::DeviceLockGuard guard;
    if (g_Users > 0) {
        --g_Users;
    }
    if (g_Handler && g_Users == 0) {
        guard.CloseLock();
        g_Handler.reset();
    }
}

int TarnDeviceHandler::GetNumDevices(int32_t* count) {
    // The host name is looked up per call, not kept in the shared handler:
    // threads that count at the same time must not write one buffer.
    char hostName[2048] = {};
    LookupRemoteClientName(hostName, sizeof hostName);
    UsbSensorList usb;
    return CountDevices(hostName, &usb, count);
}

int TarnDeviceHandler::CountDevices(const char* hostName, UsbSensorList* usb, int32_t* count) {
    *count = 0;
    const std::string path = corv_service::MainPipePath(hostName);

    ServicePipe pipe;
    int result = GEN_OK;
    if (pipe.Open(path.c_str())) {
        uint8_t reply[corv_service::kCountReplySize] = {};
        result = Ask(pipe, corv_service::kCountSensors, 0, corv_service::kCountCaller, reply,
                     sizeof reply);
        if (result == GEN_OK) {
            *count = static_cast<int32_t>(corv_service::CountFromReply(reply));
        }
    } else {
        *count = usb->Count();
    }
    pipe.Close();
    return result;
}

int TarnDeviceHandler::GetDevice(int32_t index, DeviceEntry* entry) {
    UsbSensorList usb;
    return GetDevice(index, entry, &usb);
}

int TarnDeviceHandler::GetDevice(int32_t index, DeviceEntry* entry, UsbSensorList* usb) {
    const std::string path = corv_service::MainPipePath(entry->hostName);
    ServicePipe pipe;
    int result = GEN_OK;
    if (pipe.Open(path.c_str())) {
        uint8_t reply[corv_service::kDescribeReplySize] = {};
        result = Ask(pipe, corv_service::kDescribeSensor, static_cast<uint32_t>(index),
                     corv_service::kDeviceCaller, reply, sizeof reply);
        if (result == GEN_OK) {
            const corv_service::DescribeReply d = corv_service::ParseDescribeReply(reply);
            result = corv_service::StatusFromService(d.status);
            if (result == GEN_OK && d.linkType < 3) {
                entry->sensorIndex = static_cast<int32_t>(d.sensorIndex);
                entry->kind = kDeviceKindUSB;
                std::memset(entry->pipeName, 0, sizeof entry->pipeName);
                std::memset(entry->serviceText, 0, sizeof entry->serviceText);
                entry->serviceWordA = d.serviceWordA;
                entry->linkType = d.linkType;
            } else if (result == GEN_OK) {
                uint8_t names[corv_service::kNamesReplySize] = {};
                result = Ask(pipe, corv_service::kSensorNames, d.sensorIndex,
                             corv_service::kDeviceCaller, names, sizeof names);
                if (result == GEN_OK) {
                    const corv_service::NamesReply n = corv_service::ParseNamesReply(names);
                    entry->sensorIndex = static_cast<int32_t>(d.sensorIndex);
                    entry->kind = kDeviceKindService;
                    CopyText(entry->pipeName, sizeof entry->pipeName, n.pipeName);
                    CopyText(entry->serviceText, sizeof entry->serviceText, n.serviceText);
                    entry->serviceWordA = d.serviceWordA;
                    entry->linkType = d.linkType;
                }
            }
        }
    } else {
        const int32_t present = usb->Count();
        if (index >= 0 && index < present) {
            entry->sensorIndex = index;
            entry->kind = kDeviceKindUSB;
            std::memset(entry->pipeName, 0, sizeof entry->pipeName);
            std::memset(entry->serviceText, 0, sizeof entry->serviceText);
            entry->serviceWordA = static_cast<uint32_t>(index);
            entry->linkType = 0;
        } else {
            result = GEN_ERROR_DEVICE_NOT_FOUND;
        }
    }
    pipe.Close();
    return result;
}
