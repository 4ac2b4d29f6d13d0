#pragma once

// What worker threads and the window tell the session controller. The numeric
// values are the main window's message numbers and report codes, kept so that
// log lines read the same as ever; the controller's own events (its worker's
// reports, input waiting for a step to end) are numbered after them.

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
    // The controller's own.
    StepProgress = 4100, // code: ControllerStep, value: percent
    StepDone = 4101,     // code: ControllerStep, value: its result
    Input = 4102,        // code: UserInput, value: its argument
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
    RecordStreamBroken = 45, // the audio blocks no longer continue the take
};

// Requests carried by SessionMessage::EngineRequest. Rebuilds that follow a
// GPU back-end reinstall carry its bits (4 OpenCL, 8 CUDA) besides 1.
enum class EngineRequestCode : int {
    Rebuild = 1,
    ReloadSettings = 2,
    RebuildForOpenCl = 5,
    RebuildForCuda = 9,
    RebuildForBothGpus = 13,
    ShowThenRebuild = 16,
    ShowMapPanel = 32,
    AutoStart = 64,
};

// Codes carried by SessionMessage::DeviceState.
enum class DeviceStateCode : int32_t {
    Changed = 0, // refresh the controls
    Ready = 1001,
    Disconnected = 1002,
};

// The steps the controller runs on its worker thread, one at a time.
enum class ControllerStep : int32_t {
    None = 0,
    InitialiseDevice = 1,
    StartProcessing = 2,
    RebuildEngine = 3,
    StartCamera = 4,
    StartStreaming = 5,
    StopRealTime = 6,
    StartRecorder = 7,
    ShutDown = 8,
};

// Input from the window or the tool, kept until the step in flight ends.
enum class UserInput : int32_t {
    StartUp = 1,
    StartRealTime = 2,
    StopRealTime = 3,
    StartRecording = 4,
    StopRecording = 5,
    KeyF5 = 6,
    KeyF6 = 7,
    KeyF7 = 8,
    Close = 9,
};

// lParam of an engine rebuild request: nothing follows, or real time is
// resumed afterwards.
inline constexpr int64_t kRebuildOnly = 0;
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

inline SessionEvent deviceStateEvent(DeviceStateCode state) {
    return {SessionMessage::DeviceState, static_cast<int32_t>(state), 0};
}

inline SessionEvent inputEvent(UserInput input) {
    return {SessionMessage::Input, static_cast<int32_t>(input), 0};
}

inline SessionEvent stepEvent(SessionMessage message, ControllerStep step, int64_t value) {
    return {message, static_cast<int32_t>(step), value};
}

} // namespace sonavirex::app
