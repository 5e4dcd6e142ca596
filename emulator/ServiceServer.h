// The emulated device service: answers the three requests of the service's
// main pipe and serves each sensor it owns on that sensor's own pipe, with the
// control block + packet framing, through a firmware model. Registered as the
// emulator's "service" mode.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EmuModes.h"
#include "platform/ServiceSocket.h"

struct ServiceSensor {
    // 0..2: the sensor is on the USB convention and the client opens it with
    // the USB transport at usbIndex; 3 or more: it is served on its own pipe.
    uint32_t linkType = 3;
    int32_t usbIndex = -1; // -1: the sensor's own number at the service
    SensorSettings* sensorSettings =
        nullptr; // link type 3+: the sensor (its name is the pipe name)
};

// Where the service drops the connection after sending part of a reply.
enum class ServiceCut { None, Count, Describe, Names, Sensor };

struct ServiceOptions {
    bool enabled = false;
    std::vector<ServiceSensor> sensors;
    uint32_t describeStatus = 0; // status answered to every describe request
    bool mainBusy = false;       // every instance of the main pipe is taken
    bool sensorBusy = false;     // every instance of each sensor pipe is taken
    bool sensorMissing = false;  // sensor pipes are reported but never created
    ServiceCut cut = ServiceCut::None;
};

class ServiceServer {
public:
    ServiceServer() = default;
    ~ServiceServer();
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    // Creates the pipes and starts serving them; log (may be null) gets one
    // line per request. False with *error when a pipe cannot be created.
    bool Start(const ServiceOptions& options, ExchangeLog* log, std::string* error);

    // Stops serving and removes the pipes it created.
    void Stop();

private:
    struct Pipe;
    struct SensorState {
        std::mutex mutex; // guards model and faults
        SensorSettings* sensorSettings = nullptr;
        std::unique_ptr<FirmwareModel> model;
        FaultPlan faults;
    };
    void AcceptLoop(Pipe* pipe, const std::function<void(plat::SocketHandle)>& serve);
    void ServeMain(Pipe* pipe);
    void ServeSensor(Pipe* pipe, SensorSettings* sensorSettings);
    // One request and its reply; false when the connection is to be dropped.
    bool SensorExchange(plat::SocketHandle c, const std::string& name, SensorState* state);
    bool AnswerMain(plat::SocketHandle connection, const uint8_t* request);
    bool OpenPipe(const std::string& name, bool busy, std::string* error);
    void Log(const std::string& line);

    ServiceOptions m_Options;
    ExchangeLog* m_Log = nullptr;
    std::vector<std::unique_ptr<Pipe>> m_Pipes;
    std::vector<std::thread> m_Threads;
    std::atomic<bool> m_Stop{false};
};
