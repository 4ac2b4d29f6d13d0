/*
 * Drives the session's transitions on the owner thread. The public input calls wrap a UserInput in
 * an event and submit() it to pending_, and runPending() dispatches the waiting events one by one
 * while no transition is busy; handleInput() starts transitions through runOperation(). tick()
 * drains the mailbox through route(), resumes the waiting events and then checks the await, close
 * and auto-start deadlines. The mode queries read the device, recorder and reader through the
 * ports.
 */
#include "app/session/session_controller.h"

#include "app/session/format_text.h"
#include "app/session/session_constants.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <chrono>

namespace sonavirex::app {

using namespace session_detail;

// The final return covers a value outside the listed enumerators.
const char* sessionModeName(SessionMode mode) {
    switch (mode) {
    case SessionMode::Idle:
        return "idle";
    case SessionMode::RealTime:
        return "real time";
    case SessionMode::Recording:
        return "recording";
    case SessionMode::ProjectOpen:
        return "project open";
    case SessionMode::ProjectPlaying:
        return "project playing";
    }
    return "?";
}

SessionController::SessionController(const SessionPorts& ports, array::SampleRing& ring)
    : ports_(ports), ring_(ring), processing_(ring, *ports.engine, mailbox_) {}

// The worker is stopped before the processing thread, so no worker step is still running once
// processing has ended.
SessionController::~SessionController() {
    worker_.stop();
    processing_.stop();
}

void SessionController::tip(TipSlot slot, TipIcon icon, const std::string& text, int display_ms) {
    ports_.notifier->tip(slot, icon, text, display_ms);
}

// ---- events, input and the main timer -----------------------------------------

void SessionController::startUp() {
    submit(inputEvent(UserInput::StartUp));
}

void SessionController::startRealTime() {
    submit(inputEvent(UserInput::StartRealTime));
}

void SessionController::stopRealTime() {
    submit(inputEvent(UserInput::StopRealTime));
}

void SessionController::startRecording() {
    submit(inputEvent(UserInput::StartRecording));
}

void SessionController::stopRecording() {
    submit(inputEvent(UserInput::StopRecording));
}

void SessionController::keyF5() {
    submit(inputEvent(UserInput::KeyF5));
}

void SessionController::keyF6() {
    submit(inputEvent(UserInput::KeyF6));
}

void SessionController::keyF7() {
    submit(inputEvent(UserInput::KeyF7));
}

void SessionController::rebuildEngine(int64_t value) {
    submit(engineRequest(EngineRequestCode::Rebuild, value));
}

void SessionController::requestClose() {
    // Asked once; the limit runs from the first request.
    if (closed_ || close_deadline_ != kNotArmed) {
        return;
    }
    // The deadline is in clock ticks; checkCloseLimit() compares it with the tick count in each
    // tick().
    close_deadline_ = ports_.clock->nowTicks() + platform::ticksFromMs(kCloseLimitMs);
    submit(inputEvent(UserInput::Close));
}

// The order matters: drained events reach pending_ before runPending() resumes them. The device
// timer, the recording limit and the auto start are skipped during a rebuild, or once closed_ has
// been set meanwhile.
void SessionController::tick() {
    if (closed_) {
        return;
    }
    for (const SessionEvent& event : mailbox_.drain()) {
        route(event);
    }
    runPending();
    const int64_t now = ports_.clock->nowTicks();
    checkAwait(now);
    checkCloseLimit(now);
    if (rebuilding_ || closed_) {
        return;
    }
    ports_.device->onMainTimer();
    // The limit is checked only between transitions; stopRecording() submits an input that becomes
    // a StopRealTime transition while recording.
    if (!busy() && recording() && ports_.recorder->limitReached()) {
        log("Recording limit reached\n");
        stopRecording();
    }
    // The pause ends with a Report posted to the mailbox, so it is routed on the next drain and
    // waits behind any running transition.
    if (auto_start_deadline_ != kNotArmed && now >= auto_start_deadline_) {
        auto_start_deadline_ = kNotArmed;
        post(reportEvent(ReportCode::AutoStart));
    }
}

void SessionController::handle(const SessionEvent& event) {
    route(event);
    runPending();
}

// The worker's reports and map repaints are handled at once; everything else
// takes its turn behind the running transition.
void SessionController::route(const SessionEvent& event) {
    if (closed_) {
        return;
    }
    switch (event.message) {
    case SessionMessage::StepDone:
        stepDone(static_cast<ControllerStep>(event.code), event.value);
        break;
    case SessionMessage::StepProgress:
        ports_.notifier->engineProgress(static_cast<int>(event.value));
        break;
    case SessionMessage::MapReady:
        ports_.notifier->mapReady();
        break;
    default:
        pending_.push_back(event);
        break;
    }
}

// Every event goes into pending_; it is dispatched at once unless a transition runs, and the log
// records that wait.
void SessionController::submit(const SessionEvent& event) {
    if (closed_) {
        return;
    }
    if (busy()) {
        log("Message %i (%i) waits for the running transition\n", static_cast<int>(event.message),
            static_cast<int>(event.code));
    }
    pending_.push_back(event);
    runPending();
}

void SessionController::runPending() {
    // A transition that ends inside dispatch() comes back here; the loop
    // below goes on with the next event instead.
    if (running_pending_) {
        return;
    }
    // The flag stops re-entry. busy() is rechecked on each pass, because a dispatched event may
    // start a transition that leaves the rest of the queue waiting until it ends.
    running_pending_ = true;
    while (!busy() && !closed_ && !pending_.empty()) {
        // The event is copied before the pop, because the pop destroys the front element.
        const SessionEvent event = pending_.front();
        pending_.pop_front();
        dispatch(event);
    }
    running_pending_ = false;
}

void SessionController::dispatch(const SessionEvent& event) {
    switch (event.message) {
    case SessionMessage::Input:
        handleInput(static_cast<UserInput>(event.code));
        break;
    case SessionMessage::DeviceState:
        handleDeviceState(static_cast<DeviceStateCode>(event.code));
        break;
    case SessionMessage::EngineRequest:
        handleEngineRequest(static_cast<EngineRequestCode>(event.code), event.value);
        break;
    case SessionMessage::Report:
        handleReport(static_cast<ReportCode>(event.code), event.value);
        break;
    case SessionMessage::FirmwareStarted:
    case SessionMessage::FirmwareProgress:
        // Firmware start and progress only raise the activity count; a finish also passes its
        // result to handleFirmwareFinished().
        ++firmware_activity_;
        break;
    case SessionMessage::FirmwareFinished:
        ++firmware_activity_;
        handleFirmwareFinished(event.value);
        break;
    case SessionMessage::DeferredClose:
        finishClose();
        break;
    case SessionMessage::OpenProject:
        if (recording()) {
            log("Open project ignored while recording\n");
        }
        break;
    default:
        log("Message %i ignored\n", static_cast<int>(event.message));
        break;
    }
}

void SessionController::handleInput(UserInput input) {
    switch (input) {
    case UserInput::StartUp:
        // started_up_ lets StartUp take effect once; auto_start_pending_ is raised before the
        // chain runs.
        if (!started_up_) {
            started_up_ = true;
            auto_start_pending_ = true;
            runOperation(Operation::StartUp, [this](const Done& done) { startUpSteps(done); });
        }
        break;
    // Each case passes runOperation() steps that take a Done continuation; StopRecording, F6
    // during a recording and F7 all use the same StopRealTime steps.
    case UserInput::StartRealTime:
        runOperation(Operation::StartRealTime,
                     [this](const Done& done) { startRealTimeSteps(done); });
        break;
    case UserInput::StopRealTime:
        runOperation(Operation::StopRealTime,
                     [this](const Done& done) { stopRealTimeSteps(done); });
        break;
    case UserInput::KeyF6:
        // F6 toggles: pressed again while recording it stops the recording.
        if (recording()) {
            runOperation(Operation::StopRealTime,
                         [this](const Done& done) { stopRealTimeSteps(done); });
            break;
        }
        runOperation(Operation::StartRecording,
                     [this](const Done& done) { startRecordingSteps(done); });
        break;
    case UserInput::StartRecording:
        runOperation(Operation::StartRecording,
                     [this](const Done& done) { startRecordingSteps(done); });
        break;
    case UserInput::StopRecording:
        if (recording()) {
            runOperation(Operation::StopRealTime,
                         [this](const Done& done) { stopRealTimeSteps(done); });
        }
        break;
    case UserInput::KeyF5:
        // F5 starts real time; while it (or a recording) runs it does nothing.
        if (!realTimeRunning()) {
            runOperation(Operation::StartRealTime,
                         [this](const Done& done) { startRealTimeSteps(done); });
        }
        break;
    // F7 stops whichever of real time or a recording runs, and does nothing when neither does.
    case UserInput::KeyF7:
        if (recording() || realTimeRunning()) {
            runOperation(Operation::StopRealTime,
                         [this](const Done& done) { stopRealTimeSteps(done); });
        }
        break;
    case UserInput::Close:
        runOperation(Operation::Close, [this](const Done& done) { closeSteps(done); });
        break;
    default:
        log("Input %i ignored\n", static_cast<int>(input));
        break;
    }
}

// ---- real time -----------------------------------------------------------------

bool SessionController::realTimeRunning() const {
    // Real time counts as running once streaming is requested from the device.
    return ports_.device->streamingRequested();
}

bool SessionController::realTimeAvailable() const {
    return ports_.device->allThreadsRunning() && !closing_;
}

bool SessionController::recording() const {
    return ports_.recorder->recording();
}

bool SessionController::recordAvailable() const {
    // stream_running_ is the controller's own flag, not a device query; a project open in the
    // reader blocks recording.
    return !ports_.reader->projectOpen() && ports_.camera->running() && stream_running_;
}

// Real time comes before a project: with streaming requested, the mode is RealTime or Recording
// even while the reader has a project open.
SessionMode SessionController::mode() const {
    if (realTimeRunning()) {
        return recording() ? SessionMode::Recording : SessionMode::RealTime;
    }
    if (ports_.reader->projectOpen()) {
        return ports_.reader->playing() ? SessionMode::ProjectPlaying : SessionMode::ProjectOpen;
    }
    return SessionMode::Idle;
}

} // namespace sonavirex::app
