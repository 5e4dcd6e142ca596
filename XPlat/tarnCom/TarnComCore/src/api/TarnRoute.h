// Read-only questions about the sensors the device handler finds, for tools
// that show them to a person (CorvCtl list) or open a serial line by its
// device path. Nothing here is kept between calls: every call looks anew.
#pragma once

#include "api/TarnAPI.h"

// How a sensor is reached.
enum : int32_t {
    TARN_ROUTE_USB_HARDWARE = 1, // a USB device on the bus
    TARN_ROUTE_USB_EMULATED = 2, // an emulated USB interface (two FIFOs)
    TARN_ROUTE_SERVICE = 3,      // the device service's pipe for the sensor
};

constexpr int TARN_ROUTE_PATH_SIZE = 540;

struct TarnDeviceRoute {
    int32_t route;                   // TARN_ROUTE_...
    char path[TARN_ROUTE_PATH_SIZE]; // the interface path, or the pipe path; zero-terminated
};

// Describes sensor `index` the way Tarn_Open would find it: from the device
// service when its main pipe answers, else among the USB interfaces. 0 with
// *route filled; 136 for a null route; 162 when there is no such sensor;
// 163/164/165 when the service refuses or fails. Opens no sensor.
int Tarn_Get_Device_Route(int32_t index, TarnDeviceRoute* route);

// Opens the sensor whose path (as Tarn_Get_Device_Route gives it: the
// interface path, or the pipe path) is path, looked up among the sensors
// present now, on the record as Tarn_Open would open it by index (the record's
// device index is set to the sensor's index). 0; 162 when no sensor has that
// path; 163/164/165 as Tarn_Open. Not for serial records.
int Tarn_Open_Path(TarnConnection* conn, const char* path);

// Opens a serial connection on the terminal at devicePath instead of the
// record's COM port number. The record is set up as for a serial Tarn_Open
// (baud rate, framing in the first handle slot); comPort is not used. 0; or
// 163 when the line cannot be opened or configured, with *systemError (when
// given) the system error code of the failure, 0 when there is none (not a
// serial record, a record that is already open).
int Tarn_Open_Serial_Path(TarnConnection* conn, const char* devicePath, int* systemError);
