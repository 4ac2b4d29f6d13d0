#include "app/session/session_controller.h"

#include "app/session/format_text.h"
#include "array/ring/sample_ring.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/tick_clock.h"

#include <chrono>

namespace sonavirex::app {
namespace {

constexpr const char* kCaption = "Sonavirex";

// How long tips stay.
constexpr int kTipMs = 3000;
constexpr int kSavingTipMs = 1000;
constexpr int kRecordingTipMs = 4000;
constexpr int kLongTipMs = 5000;

// The init window's progress through an engine rebuild.
enum RebuildProgress : int {
    kProgressBegin = 10,
    kProgressStreamStopped = 30,
    kProgressRingEmptied = 40,
    kProgressFifoReset = 60,
    kProgressRingFlushed = 70,
    kProgressListeningStopped = 90,
    kProgressDone = 100,
};

// The result of a firmware update that went well.
constexpr int64_t kFirmwareUpdateOk = 0;

// Results of the worker's steps.
constexpr int64_t kStepFailed = 0;
constexpr int64_t kStepOk = 1;

// Overload report: ratios are available / used time; below 1 is an overload,
// at or below the floor no measurement yet.
constexpr double kRatioFloor = 0.001;
constexpr double kRatioLimit = 1.0;
constexpr double kPercent = 100.0;
constexpr int kFifoOverflowPercent = 101;

int64_t stepResult(bool ok) {
    return ok ? kStepOk : kStepFailed;
}

std::chrono::milliseconds ms(int value) {
    return std::chrono::milliseconds(value);
}

} // namespace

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
    close_deadline_ = ports_.clock->nowTicks() + platform::ticksFromMs(kCloseLimitMs);
    submit(inputEvent(UserInput::Close));
}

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
    running_pending_ = true;
    while (!busy() && !closed_ && !pending_.empty()) {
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
        if (!started_up_) {
            started_up_ = true;
            auto_start_pending_ = true;
            runOperation(Operation::StartUp, [this](const Done& done) { startUpSteps(done); });
        }
        break;
    case UserInput::StartRealTime:
        runOperation(Operation::StartRealTime,
                     [this](const Done& done) { startRealTimeSteps(done); });
        break;
    case UserInput::StopRealTime:
        runOperation(Operation::StopRealTime,
                     [this](const Done& done) { stopRealTimeSteps(done); });
        break;
    case UserInput::StartRecording:
    case UserInput::KeyF6:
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

void SessionController::handleEngineRequest(EngineRequestCode code, int64_t value) {
    switch (code) {
    case EngineRequestCode::Rebuild:
    case EngineRequestCode::RebuildForOpenCl:
    case EngineRequestCode::RebuildForCuda:
    case EngineRequestCode::RebuildForBothGpus:
        // The repaint that ends every request comes when the engine is built.
        runOperation(Operation::Rebuild, [this, value](const Done& done) {
            rebuildSteps(value, [this, done](bool built) {
                ports_.notifier->mapReady();
                done(built);
            });
        });
        return;
    case EngineRequestCode::ShowThenRebuild:
        post(engineRequest(EngineRequestCode::Rebuild));
        break;
    case EngineRequestCode::AutoStart:
        autoStart();
        break;
    default:
        log("Engine request %i ignored\n", static_cast<int>(code));
        break;
    }
    ports_.notifier->mapReady();
}

void SessionController::autoStart() {
    if (firmwareActive()) {
        return;
    }
    ports_.notifier->controlsChanged();
    if (realTimeAvailable()) {
        auto_start_deadline_ = ports_.clock->nowTicks() + platform::ticksFromMs(kAutoStartPauseMs);
    } else {
        auto_start_pending_ = false;
        ports_.browser->open();
    }
}

void SessionController::handleDeviceState(DeviceStateCode state) {
    if (state == DeviceStateCode::Disconnected) {
        log("Device disconnected\n");
        if (realTimeRunning()) {
            faultStop("Acoustic camera disconnected!", kTipMs);
        }
    }
    ports_.notifier->controlsChanged();
}

void SessionController::handleFirmwareFinished(int64_t result) {
    // A failed update is said so; "Restart in progress!" alone would read as success.
    if (result != kFirmwareUpdateOk) {
        tip(TipSlot::Device, TipIcon::Warning,
            formatText("Firmware update failed (%lld)!\nRestart in progress!",
                       static_cast<long long>(result)),
            kLongTipMs);
    } else {
        tip(TipSlot::Device, TipIcon::Information, "Restart in progress!", kTipMs);
    }
}

void SessionController::handleReport(ReportCode code, int64_t value) {
    switch (code) {
    case ReportCode::Overload:
        overloadReport();
        break;
    case ReportCode::VideoFifoFull:
        if (recording()) {
            faultStop("Fatal Error: Video FIFO is full (slow write speed)!", kTipMs);
        }
        break;
    case ReportCode::AutoStart:
        if (!firmwareActive() && realTimeAvailable()) {
            auto_start_pending_ = false;
            runOperation(Operation::StartRealTime,
                         [this](const Done& done) { startRealTimeSteps(done); });
        }
        break;
    case ReportCode::FaultFlags:
        if (realTimeRunning()) {
            faultStop(formatText("Sonavirex controller's GUI Overflow!\nError code: 0x%x",
                                 static_cast<unsigned>(value)),
                      kTipMs);
        }
        break;
    case ReportCode::StartRealTime:
        runOperation(Operation::StartRealTime,
                     [this](const Done& done) { startRealTimeSteps(done); });
        break;
    case ReportCode::StartRecording:
        if (realTimeRunning()) {
            runOperation(Operation::StartRecording,
                         [this](const Done& done) { startRecordingSteps(done); });
        }
        break;
    case ReportCode::StopRealTime:
        runOperation(Operation::StopRealTime,
                     [this](const Done& done) { stopRealTimeSteps(done); });
        break;
    case ReportCode::ReorderOverflow:
        ++errors_[size_t(ErrorCounter::ReorderOverflow)];
        if (recording()) {
            // Restarting would split the recording silently; end it as any
            // other fault does.
            faultStop("Audio stream reordering overflow: the recording was stopped!", kTipMs);
        } else if (realTimeRunning()) {
            runOperation(Operation::RestartRealTime, [this](const Done& done) {
                stopRealTimeSteps([this, done](bool) { startRealTimeSteps(done); });
            });
        }
        break;
    case ReportCode::OutOfDiskSpace:
        faultStop("Fatal Error: Out of Disk Space!", kLongTipMs);
        break;
    case ReportCode::UsbTimeouts:
        if (realTimeRunning()) {
            faultStop("CPU Overloaded!", kTipMs);
        }
        break;
    default:
        break;
    }
}

void SessionController::faultStop(const std::string& text, int display_ms) {
    tip(TipSlot::Fault, TipIcon::Warning, text, display_ms);
    runOperation(Operation::StopRealTime, [this](const Done& done) { stopRealTimeSteps(done); });
}

void SessionController::overloadReport() {
    std::string text;
    const double r = ports_.engine->cpuRatio();
    if (r > kRatioFloor && r < kRatioLimit) {
        text += formatText("CPU Overloaded: %.2f%%!\n", kPercent / r);
    }
    if (processing_.fifoLoadPercent() >= kFifoOverflowPercent) {
        text += "Audio Fifo Overflow\n";
    }
    const double g = ports_.engine->gpuRatio();
    if (g > kRatioFloor && g < kRatioLimit) {
        text += formatText("GPU overloaded: %.2f%%!\n", kPercent / g);
    }
    if (!text.empty()) {
        text += "Please, reduce the calculation frame rate/resolution!";
        tip(TipSlot::Overload, TipIcon::Warning, text, kTipMs);
    }
}

bool SessionController::firmwareActive() const {
    return firmware_activity_ > 0 || ports_.device->firmwareUpdateActive();
}

// ---- transitions, steps and deadlines --------------------------------------------

void SessionController::runOperation(Operation operation, const std::function<void(Done)>& steps) {
    operation_ = operation;
    ports_.notifier->controlsChanged();
    steps([this](bool) { endOperation(); });
}

void SessionController::endOperation() {
    operation_ = Operation::None;
    ports_.notifier->controlsChanged();
    runPending();
}

void SessionController::runStep(ControllerStep step, std::function<int64_t()> job, StepThen then) {
    step_ = step;
    step_then_ = std::move(then);
    platform::SerialWorker::Job reported = [this, step, job = std::move(job)] {
        int64_t result = kStepFailed;
        try {
            result = job();
        } catch (...) {
            // The transition goes on with a failed step instead of waiting forever.
            log("Session step %i failed\n", static_cast<int>(step));
        }
        post(stepEvent(SessionMessage::StepDone, step, result));
    };
    if (!worker_.post(reported) && !worker_.started()) {
        // No worker thread: late is better than never.
        reported();
    }
}

void SessionController::stepDone(ControllerStep step, int64_t result) {
    if (step != step_) {
        log("Session step %i reported out of turn\n", static_cast<int>(step));
        return;
    }
    step_ = ControllerStep::None;
    const StepThen then = std::move(step_then_);
    step_then_ = nullptr;
    then(result);
}

void SessionController::progress(int percent) {
    post(stepEvent(SessionMessage::StepProgress, ControllerStep::RebuildEngine, percent));
}

void SessionController::awaitUntil(int limit_ms, std::function<bool()> ready, AwaitThen then) {
    if (ready()) {
        then(true, 0);
        return;
    }
    const int64_t now = ports_.clock->nowTicks();
    await_ = Await{now, now + platform::ticksFromMs(limit_ms), std::move(ready), std::move(then)};
}

void SessionController::checkAwait(int64_t now) {
    if (await_.deadline == kNotArmed) {
        return;
    }
    const bool met = await_.ready();
    if (!met && now < await_.deadline) {
        return;
    }
    const Await done = std::move(await_);
    await_ = Await{};
    done.then(met, static_cast<int>(platform::msFromTicks(now - done.begin)));
}

void SessionController::checkCloseLimit(int64_t now) {
    if (close_deadline_ == kNotArmed || closed_ || now < close_deadline_) {
        return;
    }
    log("Close: the shutdown did not end within %i ms, closing anyway\n", kCloseLimitMs);
    finishClose();
}

// ---- start-up ----------------------------------------------------------------------

void SessionController::startUpSteps(const Done& done) {
    runStep(
        ControllerStep::InitialiseDevice,
        [this] { return stepResult(ports_.device->initialise()); },
        [this, done](int64_t initialised) {
            if (initialised == kStepFailed) {
                log("Initialise USB failed: real time is not available\n");
            }
            // The first telemetry gives the sound speed the first engine is built with.
            awaitUntil(
                kTelemetryWaitMs,
                [this] {
                    return !ports_.device->allThreadsRunning() ||
                           ports_.device->telemetryCount() != 0;
                },
                [this, done](bool, int waited_ms) {
                    log("WaitForTelemetry %i ms (%i)\n", waited_ms,
                        static_cast<int>(ports_.device->telemetryCount()));
                    runStep(
                        ControllerStep::StartProcessing,
                        [this] {
                            processing_.start();
                            return kStepOk;
                        },
                        [this, done](int64_t) {
                            ports_.notifier->controlsChanged();
                            post(engineRequest(EngineRequestCode::ShowThenRebuild));
                            done(true);
                        });
                });
        });
}

// ---- engine rebuild ----------------------------------------------------------------

void SessionController::rebuildSteps(int64_t value, const Done& done) {
    // Nothing is built once the close has begun.
    if (rebuilding_ || closing_) {
        done(false);
        return;
    }
    rebuilding_ = true;
    processing_.setRebuildInProgress(true);
    ports_.notifier->engineProgress(kProgressBegin);
    const bool was_playing = ports_.reader->playing();
    const bool was_real_time = ports_.device->streamingRequested();
    runStep(
        ControllerStep::RebuildEngine,
        [this, was_playing] { return static_cast<int64_t>(rebuildOnWorker(was_playing)); },
        [this, value, was_playing, was_real_time, done](int64_t outcome) {
            rebuilding_ = false;
            const auto result = static_cast<RebuildResult>(outcome);
            if (result == RebuildResult::LockBusy) {
                done(false);
                return;
            }
            stream_running_ = false;
            ports_.notifier->engineProgress(kProgressDone);
            ++engine_generation_;
            ports_.notifier->controlsChanged();

            const bool firmware = firmwareActive();
            if (!first_build_done_) {
                first_build_done_ = true;
                if (!firmware) {
                    post(engineRequest(EngineRequestCode::AutoStart));
                }
            } else if (!firmware && (value == kRebuildThenStartRealTime || was_real_time)) {
                post(reportEvent(ReportCode::AutoStart));
            } else if (!firmware && was_playing) {
                ports_.reader->resume();
            }
            done(result == RebuildResult::Built);
        });
}

// Worker thread: the owner thread only reads atomics meanwhile.
SessionController::RebuildResult SessionController::rebuildOnWorker(bool was_playing) {
    // Real time, not the session clock: a block in progress takes real time
    // whatever clock the session runs on.
    std::unique_lock lock =
        platform::lockWithin(processing_.engineLock(), ms(kRebuildIdleLimitMs), "the engine lock");
    if (!lock.owns_lock()) {
        log("Engine rebuild: the engine lock was not free within %i ms\n", kRebuildIdleLimitMs);
        processing_.setRebuildInProgress(false);
        return RebuildResult::LockBusy;
    }
    // Every producer of the ring stops before the ring is emptied.
    ports_.device->stopStreaming();
    progress(kProgressStreamStopped);
    if (was_playing) {
        ports_.reader->pause();
    }
    ring_.reset();
    progress(kProgressRingEmptied);
    ports_.device->resetReceiveFifo();
    progress(kProgressFifoReset);

    // The processing thread cannot be inside a block (we hold the lock); a
    // producer that was mid-append when it was told to stop is flushed here.
    int waits = 0;
    while (!(processing_.idle() && ring_.fillLevel() == 0)) {
        ring_.reset();
        if (++waits * kRingFlushStepMs > kRebuildIdleLimitMs) {
            log("Wait #%i ... the ring does not stay empty, rebuilding anyway\n", waits);
            break;
        }
        log("Wait #%i ...\n", waits);
        platform::sleepFor(ms(kRingFlushStepMs), "the sample ring to stay empty");
    }
    progress(kProgressRingFlushed);
    ports_.listening->stop();
    progress(kProgressListeningStopped);

    ports_.engine->destroy();
    const bool built = ports_.engine->build();
    if (built) {
        processing_.resizeBlock(ports_.engine->channels(), ports_.engine->hop());
    } else {
        processing_.resizeBlock(0, 0);
        log("Engine rebuild failed\n");
    }
    processing_.resetLoad();
    lock.unlock();
    processing_.setRebuildInProgress(false);
    ports_.listening->start();
    return built ? RebuildResult::Built : RebuildResult::Failed;
}

bool SessionController::engineMatchesArray() const {
    return ports_.engine->exists() &&
           ports_.engine->arrayModelName() == ports_.device->arrayModelName() &&
           ports_.engine->channels() == ports_.device->channels();
}

// ---- real time -----------------------------------------------------------------

bool SessionController::realTimeRunning() const {
    return ports_.device->streamingRequested();
}

bool SessionController::realTimeAvailable() const {
    return ports_.device->allThreadsRunning() && !closing_;
}

bool SessionController::recording() const {
    return ports_.recorder->recording();
}

bool SessionController::recordAvailable() const {
    return !ports_.reader->projectOpen() && ports_.camera->running() && stream_running_;
}

SessionMode SessionController::mode() const {
    if (realTimeRunning()) {
        return recording() ? SessionMode::Recording : SessionMode::RealTime;
    }
    if (ports_.reader->projectOpen()) {
        return ports_.reader->playing() ? SessionMode::ProjectPlaying : SessionMode::ProjectOpen;
    }
    return SessionMode::Idle;
}

void SessionController::leaveCurrentMode(const std::function<void()>& then) {
    if (ports_.reader->projectOpen()) {
        if (ports_.reader->projectChanged() &&
            ports_.dialogs->askYesNo(kCaption, formatText("Do you want to save changes in '%s'?",
                                                          ports_.reader->projectName().c_str()))) {
            if (!ports_.reader->saveProject()) {
                tip(TipSlot::Session, TipIcon::Warning,
                    formatText("Project '%s' could not be saved!",
                               ports_.reader->projectName().c_str()),
                    kRecordingTipMs);
            }
        }
        ports_.reader->closeProject();
    }
    if (realTimeRunning()) {
        stopRealTimeSteps([then](bool) { then(); });
        return;
    }
    then();
}

void SessionController::awaitFirstFrame(const std::function<void()>& then) {
    awaitUntil(
        kFirstFrameWaitMs, [this] { return ports_.camera->hasFrame(); },
        [then](bool met, int) {
            if (!met) {
                log("No video frame within %i ms\n", kFirstFrameWaitMs);
            }
            then();
        });
}

void SessionController::startRealTimeSteps(const Done& done) {
    if (rebuilding_ || closing_ || realTimeRunning()) {
        done(realTimeRunning());
        return;
    }
    firmware_activity_ = 0;
    leaveCurrentMode([this, done] {
        if (!realTimeAvailable()) {
            ports_.notifier->controlsChanged();
            done(false);
            return;
        }
        if (engineMatchesArray()) {
            startCameraAndStream(done);
            return;
        }
        // Never stream into an engine built for another array.
        rebuildSteps(kRebuildOnly, [this, done](bool built) {
            if (!built) {
                tip(TipSlot::Session, TipIcon::Warning, "The acoustic engine could not be built!",
                    kTipMs);
                ports_.notifier->controlsChanged();
                done(false);
                return;
            }
            startCameraAndStream(done);
        });
    });
}

void SessionController::startCameraAndStream(const Done& done) {
    description_ = ports_.engine->sessionDescription();
    log("GetBeamFormingDescription k=%i\n", static_cast<int>(description_.size()));
    tip(TipSlot::Session, TipIcon::Information, "Acoustic Camera: Real Time\n" + description_,
        kTipMs);
    ports_.engine->clearState();
    runStep(
        ControllerStep::StartCamera, [this] { return stepResult(ports_.camera->start()); },
        [this, done](int64_t started) {
            if (started == kStepFailed) {
                log("Video capture did not start: real time not started\n");
                ports_.notifier->controlsChanged();
                done(false);
                return;
            }
            awaitFirstFrame([this, done] {
                runStep(
                    ControllerStep::StartStreaming,
                    [this] { return stepResult(ports_.device->startStreaming()); },
                    [this, done](int64_t streaming) {
                        stream_running_ = streaming == kStepOk;
                        if (stream_running_) {
                            processing_.resetLoad();
                        } else {
                            log("Start streaming failed\n");
                        }
                        ports_.notifier->controlsChanged();
                        done(stream_running_);
                    });
            });
        });
}

void SessionController::stopRealTimeSteps(const Done& done) {
    const bool was_recording = recording();
    if (was_recording) {
        tip(TipSlot::Recording, TipIcon::Information,
            formatText("Saving '%s'\nDuration: %s", ports_.recorder->projectName().c_str(),
                       ports_.recorder->durationText().c_str()),
            kSavingTipMs);
    }
    runStep(
        ControllerStep::StopRealTime,
        [this, was_recording] {
            finish_ = was_recording ? ports_.recorder->finish() : RecordFinish{};
            ports_.camera->stop();
            platform::sleepFor(ms(kCameraStopPauseMs), "the camera to stop");
            ports_.device->stopStreaming();
            platform::sleepFor(ms(kStreamStopPauseMs), "the stream to stop");
            return kStepOk;
        },
        [this, was_recording, done](int64_t) {
            stream_running_ = false;
            ports_.notifier->controlsChanged();
            if (was_recording) {
                if (finish_.moved) {
                    ports_.browser->open();
                } else {
                    ports_.notifier->beep();
                    tip(TipSlot::Recording, TipIcon::Warning,
                        formatText("The recording could not be moved into project '%s'!\nIts "
                                   "files are kept in '%s'.",
                                   finish_.project.c_str(), finish_.kept_folder.c_str()),
                        kLongTipMs);
                }
            }
            done(true);
        });
}

// ---- recording ------------------------------------------------------------------

void SessionController::startRecordingSteps(const Done& done) {
    if (recording() || closing_ || rebuilding_) {
        done(recording());
        return;
    }
    const RecordStartCheck check = ports_.recorder->check();
    if (!check.ok) {
        tip(TipSlot::Recording, TipIcon::Warning, check.reason, kRecordingTipMs);
        ports_.notifier->controlsChanged();
        done(false);
        return;
    }
    if (realTimeRunning()) {
        recordSteps(done);
        return;
    }
    startRealTimeSteps([this, done](bool started) {
        if (!started) {
            tip(TipSlot::Recording, TipIcon::Warning,
                "Recording not started: the acoustic camera could not start real time!",
                kRecordingTipMs);
            ports_.notifier->controlsChanged();
            done(false);
            return;
        }
        recordSteps(done);
    });
}

void SessionController::recordSteps(const Done& done) {
    const auto start_recorder = [this, done] {
        runStep(
            ControllerStep::StartRecorder, [this] { return stepResult(ports_.recorder->start()); },
            [this, done](int64_t started) {
                if (started == kStepFailed) {
                    tip(TipSlot::Recording, TipIcon::Warning, "Recording could not be started!",
                        kRecordingTipMs);
                    ports_.notifier->controlsChanged();
                    done(false);
                    return;
                }
                tip(TipSlot::Recording, TipIcon::Information, ports_.recorder->startedText(),
                    kTipMs);
                ports_.notifier->controlsChanged();
                done(true);
            });
    };
    if (ports_.camera->running()) {
        awaitFirstFrame(start_recorder);
    } else {
        start_recorder();
    }
}

// ---- close ----------------------------------------------------------------------

void SessionController::closeSteps(const Done& done) {
    if (close_counter_ != 0 || closing_) {
        done(false);
        return;
    }
    log("Close pass 1\n");
    leaveCurrentMode([this, done] {
        tip(TipSlot::Session, TipIcon::Information, " Shutdown in progress ... ", kLongTipMs);
        closing_ = true;
        const auto shut_down = [this, done] {
            ports_.browser->close();
            runStep(
                ControllerStep::ShutDown,
                [this] {
                    ports_.listening->stop();
                    processing_.stop();
                    ports_.device->shutdown();
                    return kStepOk;
                },
                [this, done](int64_t) {
                    ++close_counter_;
                    post({SessionMessage::DeferredClose, 0, 0});
                    done(true);
                });
        };
        // The recording is finished (saved) here, before the USB side goes down.
        if (realTimeRunning() || recording()) {
            stopRealTimeSteps([shut_down](bool) { shut_down(); });
        } else {
            shut_down();
        }
    });
}

void SessionController::finishClose() {
    ++close_counter_;
    closed_ = true;
    mailbox_.close();
    log("Close pass 2\n");
}

} // namespace sonavirex::app
