// The emulated device service: answers the three requests of the service's
// main pipe and serves each sensor it owns on that sensor's own pipe, with the
// control block + packet framing, through a firmware model.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firmware/FirmwareModel.h"
#include "platform/ServiceSocket.h"

struct ServiceSensor {
    // 0..2: the sensor is on the USB convention and the client opens it with
    // the USB transport at usbIndex; 3 or more: it is served on pipeName.
    uint32_t linkType = 3;
    int32_t usbIndex = -1; // -1: the sensor's own number at the service
    std::string pipeName;  // empty: "CorvSensor<number>"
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
    bool emptyReplies = false;   // sensor pipes answer with a control block for 0 bytes
    ServiceCut cut = ServiceCut::None;
    std::string logFile; // when set, one line per main-pipe request
};

// Consumes the service option at argv[*i] (and its value); true when it was
// one. *error is set when it was one but malformed.
bool ParseServiceOption(int argc, char** argv, int* i, ServiceOptions* options, std::string* error);

// The service options' lines for --help.
const char* ServiceOptionsHelp();

class ServiceServer {
public:
    ServiceServer() = default;
    ~ServiceServer();
    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

    // Creates the pipes and starts serving them. firmware is the model every
    // piped sensor runs (its serial number is raised by the sensor's number).
    // False with *error when a pipe cannot be created.
    bool Start(const ServiceOptions& options, const FirmwareModel::Options& firmware,
               std::string* error);

    // Stops serving and removes the pipes it created.
    void Stop();

private:
    struct Pipe;
    void ServeMain(Pipe* pipe);
    void ServeSensor(Pipe* pipe, size_t number);
    bool AnswerMain(plat::SocketHandle connection, const uint8_t* request);
    bool OpenPipe(const std::string& name, bool busy, std::string* error);
    void Log(const std::string& line);

    ServiceOptions m_Options;
    FirmwareModel::Options m_Firmware;
    std::vector<std::unique_ptr<Pipe>> m_Pipes;
    std::vector<std::thread> m_Threads;
    std::atomic<bool> m_Stop{false};
};
