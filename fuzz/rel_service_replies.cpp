// The device service's main-pipe replies as the device handler reads them: a
// main pipe in a private device root answers the count, describe and names
// requests with parts of the input (264, 2356 and 520 bytes, zero-filled
// when the input is short). The first byte can cut any of the replies short,
// as a service that dies halfway would. The device entry must always end up
// holding terminated texts within its fields, and a status of the service
// must come out as one of the mapped codes.
#include "codec/ServiceMessages.h"
#include "handler/DeviceEntry.h"
#include "handler/TarnDeviceHandler.h"
#include "platform/ServiceSocket.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

plat::SocketHandle g_Listener = plat::kNoSocket;

struct Replies {
    uint8_t cut = 0; // bit 0: count, bit 1: describe, bit 2: names
    std::vector<uint8_t> count, describe, names;
};

void Serve(plat::SocketHandle s, const Replies& r) {
    for (;;) {
        uint8_t request[corv_service::kRequestSize];
        size_t got = 0;
        int err = 0;
        if (!plat::SocketRead(s, request, sizeof request, 2000, &got, &err)) {
            return;
        }
        const uint32_t code = corv_service::ParseRequest(request).code;
        const std::vector<uint8_t>* reply = nullptr;
        bool cut = false;
        if (code == corv_service::kCountSensors) {
            reply = &r.count;
            cut = r.cut & 1;
        } else if (code == corv_service::kDescribeSensor) {
            reply = &r.describe;
            cut = r.cut & 2;
        } else if (code == corv_service::kSensorNames) {
            reply = &r.names;
            cut = r.cut & 4;
        } else {
            return;
        }
        const size_t n = cut ? reply->size() / 2 : reply->size();
        if (!plat::SocketWrite(s, reply->data(), n, 2000, &err) || cut) {
            return;
        }
    }
}

void ServeConnections(const Replies* r, std::atomic<bool>* done) {
    while (!done->load()) {
        plat::SocketHandle s = plat::SocketAccept(g_Listener, 20);
        if (s != plat::kNoSocket) {
            Serve(s, *r);
            plat::SocketClose(s);
        }
    }
}

std::vector<uint8_t> Take(const uint8_t*& data, size_t& size, size_t n) {
    std::vector<uint8_t> out(n, 0);
    const size_t k = size < n ? size : n;
    std::memcpy(out.data(), data, k);
    data += k;
    size -= k;
    return out;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        abort();
    }
}

bool Terminated(const char* text, size_t capacity) {
    return std::memchr(text, 0, capacity) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/corv-rel-svc-XXXXXX";
    Check(mkdtemp(dir) != nullptr, "no temporary folder");
    // The private folder goes when the run ends.
    static std::string tempRoot = dir;
    std::atexit([] { std::filesystem::remove_all(tempRoot); });
    setenv("CORV_DEVICE_ROOT", dir, 1);
    unsetenv("XDClientName");
    Check(std::freopen("/dev/null", "w", stdout) != nullptr, "no /dev/null");
    signal(SIGPIPE, SIG_IGN);
    int err = 0;
    Check(plat::SocketListen(corv_service::kMainPipeName, 8, &g_Listener, &err),
          "cannot serve the main pipe");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Replies r;
    if (size > 0) {
        r.cut = data[0];
        ++data;
        --size;
    }
    r.count = Take(data, size, corv_service::kCountReplySize);
    r.describe = Take(data, size, corv_service::kDescribeReplySize);
    r.names = Take(data, size, corv_service::kNamesReplySize);
    std::atomic<bool> done(false);
    std::thread service(ServeConnections, &r, &done);

    TarnDeviceHandler* handler = TarnDeviceHandler::GetInstance();
    int32_t count = -5;
    const int countStatus = handler->GetNumDevices(&count);
    Check(countStatus == 0 || countStatus == 164 || countStatus == 165, "odd count status");
    DeviceEntry entry;
    const int status = handler->GetDevice(0, &entry);
    Check(status == 0 || (status >= 162 && status <= 165), "odd describe status");
    Check(Terminated(entry.pipeName, sizeof entry.pipeName), "pipe name not terminated");
    Check(Terminated(entry.serviceText, sizeof entry.serviceText), "service text not terminated");
    Check(Terminated(entry.hostName, sizeof entry.hostName), "host name not terminated");
    TarnDeviceHandler::ReleaseInstance();

    done.store(true);
    service.join();
    return 0;
}
