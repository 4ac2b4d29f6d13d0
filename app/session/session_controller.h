#pragma once

// The session: idle, real time, recording, or a project open or playing, and
// every transition between them. Qt-free: the main window and the headless
// tool both drive it. Worker threads only post() to its mailbox; everything
// else runs on the owner thread (the window thread, or the tool's loop), which
// drains the mailbox in tick() every 25 ms and whenever the wake-up fires.

#include "app/session/event_mailbox.h"
#include "app/session/processing_thread.h"
#include "app/session/session_event.h"
#include "app/session/session_ports.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace sonavirex::array {
class SampleRing;
}

namespace sonavirex::app {

struct SessionPorts {
    DevicePort* device = nullptr;
    CameraPort* camera = nullptr;
    EngineHostPort* engine = nullptr;
    RecorderPort* recorder = nullptr;
    ReaderPort* reader = nullptr;
    ListeningPort* listening = nullptr;
    BrowserPort* browser = nullptr;
    NotifierPort* notifier = nullptr;
    DialogsPort* dialogs = nullptr;
    ClockPort* clock = nullptr;
};

enum class SessionMode { Idle, RealTime, Recording, ProjectOpen, ProjectPlaying };
const char* sessionModeName(SessionMode mode);

class SessionController {
public:
    static constexpr int kTelemetryWaitMs = 2500;
    static constexpr int kFirstFrameWaitMs = 1500;
    static constexpr int kAutoStartPauseMs = 200;
    static constexpr int kRebuildIdleLimitMs = 2000;

    SessionController(const SessionPorts& ports, array::SampleRing& ring);
    ~SessionController();
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    // Any thread.
    bool post(const SessionEvent& event) { return mailbox_.post(event); }
    EventMailbox& mailbox() { return mailbox_; }

    // Owner thread. The start-up chain: USB, the first telemetry, the
    // processing thread, then the engine build that ends in the auto start.
    void startUp();
    // The 25 ms main timer: handles what was posted, then the deadlines.
    void tick();
    void handle(const SessionEvent& event);

    // User input (owner thread).
    bool startRealTime();
    void stopRealTime();
    bool startRecording();
    void stopRecording();
    void keyF5();
    void keyF6();
    void keyF7();
    // Rebuilds the engine now (the 4048 code 1 handling); value 1001 asks to
    // start real time afterwards.
    bool rebuildEngine(int64_t value = 0);
    // First close pass; the window closes once closed() is true.
    void requestClose();
    bool closed() const { return closed_; }

    // State for the window and the tool.
    SessionMode mode() const;
    bool realTimeRunning() const;
    bool realTimeAvailable() const; // the real-time button is enabled
    bool recordAvailable() const;   // the record button is enabled
    bool recording() const;
    bool closing() const { return closing_; }
    uint64_t engineGeneration() const { return engine_generation_; }
    int fifoLoadPercent() const { return processing_.fifoLoadPercent(); }
    double cpuRatio() const { return ports_.engine->cpuRatio(); }
    int errorCounter(int index) const { return errors_.at(size_t(index)); }
    uint64_t processedBlocks() const { return processing_.processedBlocks(); }
    std::mutex& engineLock() { return processing_.engineLock(); }

private:
    void handleReport(ReportCode code, int64_t value);
    void handleEngineRequest(EngineRequestCode code, int64_t value);
    void handleDeviceState(int state);
    void handleFirmwareFinished(int64_t result);
    void faultStop(const std::string& tip, int display_ms);
    void leaveCurrentMode();
    void autoStart();
    void overloadReport();
    bool engineMatchesArray() const;
    bool waitForFirstFrame();
    void tip(TipSlot slot, TipIcon icon, const std::string& text, int display_ms);

    SessionPorts ports_;
    array::SampleRing& ring_;
    EventMailbox mailbox_;
    ProcessingThread processing_;

    // Owner thread.
    bool started_up_ = false;
    bool rebuilding_ = false;
    bool first_build_done_ = false;
    bool auto_start_pending_ = false;
    int64_t auto_start_deadline_ = 0; // ticks, 0: not armed
    bool stream_running_ = false;
    int firmware_activity_ = 0;
    uint64_t engine_generation_ = 0;
    int close_counter_ = 0;
    bool closing_ = false;
    bool closed_ = false;
    std::array<int, 4> errors_{};
};

} // namespace sonavirex::app
