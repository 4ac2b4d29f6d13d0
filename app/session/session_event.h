#pragma once

// What worker threads and the window tell the session controller. The numeric
// values are the main window's message numbers and report codes, kept so that
// log lines read the same as ever.

#include <cstdint>

namespace sonavirex::app {

enum class SessionMessage : int {
    DeferredClose = 4040,
    FirmwareStarted = 4043,
    FirmwareProgress = 4044,
    FirmwareFinished = 4045,
    MapReady = 4046,
    DeviceState = 4047,
    EngineRequest = 4048,
    RestoreWindow = 4050,
    MessageBox = 4051,
    Report = 4052,
    RestoreLayout = 4054,
    OpenProject = 4055,
    DriverInstall = 4059,
};

// Report codes carried by SessionMessage::Report.
enum class ReportCode : int {
    VideoState = 1,
    SelectListened = 2,
    ListeningControls = 3,
    SpeakerState = 4,
    RestoreLayout = 5,
    ProjectOpened = 6,
    Overload = 7,
    PlaybackResume = 8,
    VideoFifoFull = 12,
    SignalPanel = 14,
    AutoStart = 17,
    FocusNeutral = 18,
    DeviceChange = 19,
    DeviceChange2 = 20,
    FaultFlags = 23,
    RecordArrived = 24,
    EndOfFile = 25,
    GpuFailed = 26,
    StartRealTime = 32,
    StartRecording = 33,
    StopRealTime = 34,
    ReorderOverflow = 41,
    OutOfDiskSpace = 42,
    UsbTimeouts = 44,
};

// Requests carried by SessionMessage::EngineRequest.
enum class EngineRequestCode : int {
    Rebuild = 1,
    ReloadSettings = 2,
    ShowThenRebuild = 16,
    ShowMapPanel = 32,
    AutoStart = 64,
};

// lParam of an engine rebuild request that asks to resume real time afterwards.
inline constexpr int64_t kRebuildThenStartRealTime = 1001;

struct SessionEvent {
    SessionMessage message = SessionMessage::MapReady;
    int32_t code = 0;  // report or request code, device state
    int64_t value = 0; // the report's value
};

inline SessionEvent reportEvent(ReportCode code, int64_t value = 0) {
    return {SessionMessage::Report, static_cast<int32_t>(code), value};
}

inline SessionEvent engineRequest(EngineRequestCode code, int64_t value = 0) {
    return {SessionMessage::EngineRequest, static_cast<int32_t>(code), value};
}

} // namespace sonavirex::app
