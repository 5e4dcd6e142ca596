// Identifiers and texts of the desktop program's resources: the main dialog
// (102), the about box (100), the program icon (128) and string 101.
#pragma once

enum : int {
    IDD_ABOUTBOX = 100,
    IDS_ABOUTBOX = 101,
    IDD_CORVCONFIGTOOL_DIALOG = 102,
    IDR_MAINFRAME = 128,

    IDOK = 1,
    IDCANCEL = 2,
    IDC_TIMEOUT = 1001,
    IDC_EXTRACTOR_OFF = 1002,
    IDC_EXTRACTOR_ON = 1003,
    IDC_QUERY = 1004,
    IDC_STATUS = 1005,
    IDC_SAVE = 1006,
    IDC_SERIAL = 1008,
    IDC_DEVICE_TYPE = 1009,
    IDC_FIRMWARE = 1010,
    IDC_BOARD = 1011,
    IDC_POLICY = 1012,
    IDC_BAUD = 1013,
    IDC_NO_TIMEOUT = 1014,
    IDC_COPY = 1015,
    IDC_DIAGNOSTICS = 1016,
    IDC_SENSOR = 1017,
    IDC_SENSOR_CAPTION = 1018,
};

// Window menu commands; the low four bits are the system's own.
enum : unsigned {
    IDM_ABOUTBOX = 0x0010,
    SC_MINIMIZE = 0xF020,
    SC_CLOSE = 0xF060,
};

// String resource 101.
inline const char* LoadAboutMenuText() {
    return "&About CorvConfigTool...";
}
