// Device entry construction.
#include "handler/DeviceEntry.h"

#include "handler/RemoteClient.h"

#include <cstring>

DeviceEntry::DeviceEntry() : sensorIndex(0), kind(0), serviceWordA(0), linkType(0) {
    std::memset(pipeName, 0, sizeof pipeName);
    std::memset(hostName, 0, sizeof hostName);
    std::memset(serviceText, 0, sizeof serviceText);
    LookupRemoteClientName(hostName, sizeof hostName);
}
