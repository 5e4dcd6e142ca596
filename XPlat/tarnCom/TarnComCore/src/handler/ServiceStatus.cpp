// Service statuses as device API statuses.
#include "handler/ServiceStatus.h"

#include "api/TarnAPI.h"

namespace corv_service {

int StatusFromService(uint32_t serviceStatus) {
    switch (serviceStatus) {
    case 0:
        return GEN_OK;
    case 2:
    case 3:
        return GEN_ERROR_DEVICE_NOT_READY;
    case 6:
        return GEN_ERROR_PIPE_READ;
    case 7:
        return GEN_ERROR_PIPE_WRITE;
    default:
        return GEN_ERROR_DEVICE_NOT_FOUND;
    }
}

} // namespace corv_service
