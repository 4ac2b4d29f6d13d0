#pragma once

// The session: idle, real time, recording, or a project open or playing, and
// every transition between them. Qt-free: the main window and the headless
// tool both drive it.
//
// Threads. Worker threads only post() to its mailbox; everything else is
// called on the owner thread (the window thread, or the tool's loop), and
// every call returns at once. The long steps of a transition (connecting the
// array, rebuilding the engine, starting and stopping the camera and the
// stream, finishing a recording, shutting down) run on the controller's
// worker thread, one at a time, and report back through the mailbox; the
// transition goes on in tick() when the report arrives. Waits for something
// to arrive (the first telemetry, the first video frame), the automatic
// start's pause and the close's limit are deadlines that tick() checks on the
// session clock. The owner runs tick() every 25 ms and whenever the mailbox
// wakes it.
//
// One transition runs at a time (busy()). Input and posted events that come
// meanwhile wait their turn and are handled, in order, when it has ended.

#include "app/session/event_mailbox.h"
#include "app/session/processing_thread.h"
#include "app/session/session_event.h"
#include "app/session/session_ports.h"
#include "platform/serial_worker.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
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

// The session's error counters, by index.
enum class ErrorCounter : int { ReorderOverflow = 1 };

class SessionController {
public:
    // Deadlines on the session clock.
    static constexpr int kTelemetryWaitMs = 2500;
    static constexpr int kFirstFrameWaitMs = 1500;
    static constexpr int kAutoStartPauseMs = 200;
    static constexpr int kCloseLimitMs = 30000;
    // Real time, on the worker: the engine lock and the ring's flush.
    static constexpr int kRebuildIdleLimitMs = 2000;
    static constexpr int kRingFlushStepMs = 10;
    // Pauses on the worker while real time stops: the camera, then the stream.
    static constexpr int kCameraStopPauseMs = 10;
    static constexpr int kStreamStopPauseMs = 100;
    static constexpr size_t kErrorCounters = 4;

    SessionController(const SessionPorts& ports, array::SampleRing& ring);
    // Waits for the worker's step in flight, then stops the processing thread.
    ~SessionController();
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    // Any thread.
    bool post(const SessionEvent& event) { return mailbox_.post(event); }
    EventMailbox& mailbox() { return mailbox_; }

    // Owner thread. The start-up chain: USB, the first telemetry, the
    // processing thread, then the engine build that ends in the auto start.
    void startUp();
    // The 25 ms main timer: handles what was posted and what waited for the
    // running transition, then the deadlines (on the session clock).
    void tick();
    // As if posted: handled now, or after the running transition.
    void handle(const SessionEvent& event);

    // User input (owner thread).
    void startRealTime();
    void stopRealTime();
    void startRecording();
    void stopRecording();
    void keyF5();
    void keyF6();
    void keyF7();
    // Rebuilds the engine (the 4048 code 1 handling); value 1001 asks to
    // start real time afterwards.
    void rebuildEngine(int64_t value = kRebuildOnly);
    // First close pass; the window closes once closed() is true.
    void requestClose();
    bool closed() const { return closed_; }

    // State for the window and the tool (owner thread).
    bool busy() const { return operation_ != Operation::None; }        // a transition runs
    bool stepRunning() const { return step_ != ControllerStep::None; } // on the worker
    SessionMode mode() const;
    bool realTimeRunning() const;
    bool realTimeAvailable() const; // the real-time button may be enabled
    bool recordAvailable() const;   // the record button may be enabled
    bool recording() const;
    bool closing() const { return closing_; }
    uint64_t engineGeneration() const { return engine_generation_; }
    // The engine's session description as real time last started with it.
    const std::string& sessionDescription() const { return description_; }
    int fifoLoadPercent() const { return processing_.fifoLoadPercent(); }
    double cpuRatio() const { return ports_.engine->cpuRatio(); }
    // Empties the sample ring (the processing thread does it before its next
    // block); the count of rings cleared so far.
    void clearSampleRing() { processing_.requestRingClear(); }
    uint64_t sampleRingClears() const { return processing_.ringClears(); }
    // Threads of the worker pool the engine maps with (the Setup's count).
    int engineWorkerThreads() const { return ports_.engine->workerThreads(); }
    int errorCounter(ErrorCounter counter) const { return errors_.at(size_t(counter)); }
    uint64_t processedBlocks() const { return processing_.processedBlocks(); }
    std::mutex& engineLock() { return processing_.engineLock(); }

private:
    enum class Operation {
        None,
        StartUp,
        Rebuild,
        StartRealTime,
        StopRealTime,
        RestartRealTime,
        StartRecording,
        Close
    };
    enum class RebuildResult : int64_t { LockBusy = -1, Failed = 0, Built = 1 };
    // A transition's continuation: ok is its result.
    using Done = std::function<void(bool ok)>;
    using StepThen = std::function<void(int64_t result)>;
    using AwaitThen = std::function<void(bool met, int waited_ms)>;

    static constexpr int64_t kNotArmed = 0; // a deadline that is not set

    // Something the owner waits for, checked by tick() until its deadline.
    struct Await {
        int64_t begin = 0;
        int64_t deadline = kNotArmed;
        std::function<bool()> ready;
        AwaitThen then;
    };

    // Events and input.
    void route(const SessionEvent& event);
    void submit(const SessionEvent& event);
    void runPending();
    void dispatch(const SessionEvent& event);
    void handleInput(UserInput input);
    void handleReport(ReportCode code, int64_t value);
    void handleEngineRequest(EngineRequestCode code, int64_t value);
    void handleDeviceState(DeviceStateCode state);
    void handleFirmwareFinished(int64_t result);

    // Transitions and their steps.
    void runOperation(Operation operation, const std::function<void(Done)>& steps);
    void endOperation();
    void runStep(ControllerStep step, std::function<int64_t()> job, StepThen then);
    void stepDone(ControllerStep step, int64_t result);
    void progress(int percent); // worker thread
    void awaitUntil(int limit_ms, std::function<bool()> ready, AwaitThen then);
    void checkAwait(int64_t now);
    void checkCloseLimit(int64_t now);

    void startUpSteps(const Done& done);
    void rebuildSteps(int64_t value, const Done& done);
    RebuildResult rebuildOnWorker(bool was_playing);
    void startRealTimeSteps(const Done& done);
    void startCameraAndStream(const Done& done);
    void awaitFirstFrame(const std::function<void()>& then);
    void stopRealTimeSteps(const Done& done);
    void startRecordingSteps(const Done& done);
    void recordSteps(const Done& done);
    void closeSteps(const Done& done);
    void finishClose();
    void leaveCurrentMode(const std::function<void()>& then);
    void faultStop(const std::string& tip, int display_ms);
    void autoStart();
    void overloadReport();
    bool engineMatchesArray() const;
    bool firmwareActive() const;
    void tip(TipSlot slot, TipIcon icon, const std::string& text, int display_ms);

    SessionPorts ports_;
    array::SampleRing& ring_;
    EventMailbox mailbox_;
    ProcessingThread processing_;

    // Owner thread.
    Operation operation_ = Operation::None;
    ControllerStep step_ = ControllerStep::None;
    StepThen step_then_;
    Await await_;
    std::deque<SessionEvent> pending_; // waiting for the running transition
    bool running_pending_ = false;
    bool started_up_ = false;
    bool rebuilding_ = false;
    bool first_build_done_ = false;
    bool auto_start_pending_ = false;
    int64_t auto_start_deadline_ = kNotArmed; // ticks
    int64_t close_deadline_ = kNotArmed;      // ticks
    bool stream_running_ = false;
    int firmware_activity_ = 0;
    uint64_t engine_generation_ = 0;
    int close_counter_ = 0;
    bool closing_ = false;
    bool closed_ = false;
    std::string description_;
    std::array<int, kErrorCounters> errors_{};
    // Written by the stop step on the worker; read on the owner thread once
    // the step's report has arrived.
    RecordFinish finish_;

    // Last: its thread ends before anything its steps use goes. The long
    // steps of the transitions run there, one at a time, in order.
    platform::SerialWorker worker_{{"SessionWorker", platform::ThreadRole::Normal, {}, {}}};
};

} // namespace sonavirex::app
