#include "app/session/session_controller.h"

#include "app/session/format_text.h"
#include "array/ring/sample_ring.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <chrono>
#include <thread>

namespace sonavirex::app {
namespace {

constexpr const char* kCaption = "Sonavirex";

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
    processing_.stop();
}

void SessionController::tip(TipSlot slot, TipIcon icon, const std::string& text, int display_ms) {
    ports_.notifier->tip(slot, icon, text, display_ms);
}

// ---- start-up --------------------------------------------------------------

void SessionController::startUp() {
    if (started_up_) {
        return;
    }
    started_up_ = true;
    auto_start_pending_ = true;
    if (!ports_.device->initialise()) {
        log("Initialise USB failed: real time is not available\n");
    }
    // The first telemetry gives the sound speed the first engine is built with.
    const int64_t begin = ports_.clock->nowTicks();
    int waited_ms = 0;
    while (ports_.device->allThreadsRunning() && ports_.device->telemetryCount() == 0 &&
           waited_ms < kTelemetryWaitMs) {
        ports_.clock->sleepMs(10);
        waited_ms = int(platform::msFromTicks(ports_.clock->nowTicks() - begin));
    }
    log("WaitForTelemetry %i ms (%i)\n", waited_ms, int(ports_.device->telemetryCount()));
    processing_.start();
    ports_.notifier->controlsChanged();
    post(engineRequest(EngineRequestCode::ShowThenRebuild));
}

// ---- the main timer and the mailbox ------------------------------------------

void SessionController::tick() {
    for (const SessionEvent& event : mailbox_.drain()) {
        handle(event);
    }
    if (rebuilding_ || closed_) {
        return;
    }
    ports_.device->onMainTimer();
    if (auto_start_deadline_ != 0 && ports_.clock->nowTicks() >= auto_start_deadline_) {
        auto_start_deadline_ = 0;
        post(reportEvent(ReportCode::AutoStart));
    }
}

void SessionController::handle(const SessionEvent& event) {
    if (closed_) {
        return;
    }
    switch (event.message) {
    case SessionMessage::MapReady:
        ports_.notifier->mapReady();
        break;
    case SessionMessage::DeviceState:
        handleDeviceState(event.code);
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
        ++close_counter_;
        closed_ = true;
        mailbox_.close();
        log("Close pass 2\n");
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

void SessionController::handleEngineRequest(EngineRequestCode code, int64_t value) {
    switch (static_cast<int>(code)) {
    case 1:
    case 5:
    case 9:
    case 13:
        rebuildEngine(value);
        break;
    case 16:
        post(engineRequest(EngineRequestCode::Rebuild));
        break;
    case 64:
        autoStart();
        break;
    default:
        log("Engine request %i ignored\n", static_cast<int>(code));
        break;
    }
    ports_.notifier->mapReady();
}

void SessionController::autoStart() {
    if (firmware_activity_ > 0 || ports_.device->firmwareUpdateActive()) {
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

void SessionController::handleDeviceState(int state) {
    if (state == 1002) {
        log("Device disconnected\n");
        if (realTimeRunning()) {
            faultStop("Acoustic camera disconnected!", 3000);
        }
    }
    ports_.notifier->controlsChanged();
}

void SessionController::handleFirmwareFinished(int64_t result) {
    // A failed update is said so; "Restart in progress!" alone would read as success.
    if (result != 0) {
        tip(TipSlot::Device, TipIcon::Warning,
            formatText("Firmware update failed (%lld)!\nRestart in progress!",
                       static_cast<long long>(result)),
            5000);
    } else {
        tip(TipSlot::Device, TipIcon::Information, "Restart in progress!", 3000);
    }
}

void SessionController::handleReport(ReportCode code, int64_t value) {
    switch (code) {
    case ReportCode::Overload:
        overloadReport();
        break;
    case ReportCode::VideoFifoFull:
        if (recording()) {
            faultStop("Fatal Error: Video FIFO is full (slow write speed)!", 3000);
        }
        break;
    case ReportCode::AutoStart:
        if (firmware_activity_ == 0 && !ports_.device->firmwareUpdateActive() &&
            realTimeAvailable()) {
            auto_start_pending_ = false;
            startRealTime();
        }
        break;
    case ReportCode::FaultFlags:
        if (realTimeRunning()) {
            faultStop(formatText("Sonavirex controller's GUI Overflow!\nError code: 0x%x",
                                 static_cast<unsigned>(value)),
                      3000);
        }
        break;
    case ReportCode::StartRealTime:
        startRealTime();
        break;
    case ReportCode::StartRecording:
        if (realTimeRunning()) {
            startRecording();
        }
        break;
    case ReportCode::StopRealTime:
        stopRealTime();
        break;
    case ReportCode::ReorderOverflow:
        ++errors_[1];
        if (recording()) {
            // Restarting would split the recording silently; end it as any
            // other fault does.
            faultStop("Audio stream reordering overflow: the recording was stopped!", 3000);
        } else if (realTimeRunning()) {
            stopRealTime();
            startRealTime();
        }
        break;
    case ReportCode::OutOfDiskSpace:
        faultStop("Fatal Error: Out of Disk Space!", 5000);
        break;
    case ReportCode::UsbTimeouts:
        if (realTimeRunning()) {
            faultStop("CPU Overloaded!", 3000);
        }
        break;
    default:
        break;
    }
}

void SessionController::faultStop(const std::string& text, int display_ms) {
    tip(TipSlot::Fault, TipIcon::Warning, text, display_ms);
    stopRealTime();
}

void SessionController::overloadReport() {
    std::string text;
    const double r = ports_.engine->cpuRatio();
    if (r > 0.001 && r < 1.0) {
        text += formatText("CPU Overloaded: %.2f%%!\n", 100.0 / r);
    }
    if (processing_.fifoLoadPercent() >= 101) {
        text += "Audio Fifo Overflow\n";
    }
    const double g = ports_.engine->gpuRatio();
    if (g > 0.001 && g < 1.0) {
        text += formatText("GPU overloaded: %.2f%%!\n", 100.0 / g);
    }
    if (!text.empty()) {
        text += "Please, reduce the calculation frame rate/resolution!";
        tip(TipSlot::Overload, TipIcon::Warning, text, 3000);
    }
}

// ---- engine rebuild ----------------------------------------------------------

bool SessionController::rebuildEngine(int64_t value) {
    if (rebuilding_) {
        return false;
    }
    rebuilding_ = true;
    processing_.setRebuildInProgress(true);
    ports_.notifier->engineProgress(10);
    const bool was_playing = ports_.reader->playing();
    const bool was_real_time = ports_.device->streamingRequested();

    // Real time, not the session clock: a block in progress takes real time
    // whatever clock the session runs on.
    std::unique_lock lock(processing_.engineLock(), std::try_to_lock);
    const auto lock_limit =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRebuildIdleLimitMs);
    while (!lock.owns_lock() && std::chrono::steady_clock::now() < lock_limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.try_lock();
    }
    if (!lock.owns_lock()) {
        log("Engine rebuild: the engine lock was not free within %i ms\n", kRebuildIdleLimitMs);
        processing_.setRebuildInProgress(false);
        rebuilding_ = false;
        return false;
    }
    // Every producer of the ring stops before the ring is emptied.
    ports_.device->stopStreaming();
    stream_running_ = false;
    ports_.notifier->engineProgress(30);
    if (was_playing) {
        ports_.reader->pause();
    }
    ring_.reset();
    ports_.notifier->engineProgress(40);
    ports_.device->resetReceiveFifo();
    ports_.notifier->engineProgress(60);

    // The processing thread cannot be inside a block (we hold the lock); a
    // producer that was mid-append when it was told to stop is flushed here.
    int waits = 0;
    while (!(processing_.idle() && ring_.fillLevel() == 0)) {
        ring_.reset();
        if (++waits * 10 > kRebuildIdleLimitMs) {
            log("Wait #%i ... the ring does not stay empty, rebuilding anyway\n", waits);
            break;
        }
        log("Wait #%i ...\n", waits);
        ports_.clock->sleepMs(10);
    }
    ports_.notifier->engineProgress(70);
    ports_.listening->stop();
    ports_.notifier->engineProgress(90);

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
    ports_.notifier->engineProgress(100);
    ++engine_generation_;
    rebuilding_ = false;
    ports_.listening->start();
    ports_.notifier->controlsChanged();

    const bool firmware = firmware_activity_ > 0 || ports_.device->firmwareUpdateActive();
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
    return built;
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

void SessionController::leaveCurrentMode() {
    if (ports_.reader->projectOpen()) {
        if (ports_.reader->projectChanged() &&
            ports_.dialogs->askYesNo(kCaption, formatText("Do you want to save changes in '%s'?",
                                                          ports_.reader->projectName().c_str()))) {
            if (!ports_.reader->saveProject()) {
                tip(TipSlot::Session, TipIcon::Warning,
                    formatText("Project '%s' could not be saved!",
                               ports_.reader->projectName().c_str()),
                    4000);
            }
        }
        ports_.reader->closeProject();
    }
    if (realTimeRunning()) {
        stopRealTime();
    }
}

bool SessionController::waitForFirstFrame() {
    const int64_t begin = ports_.clock->nowTicks();
    while (!ports_.camera->hasFrame()) {
        if (platform::msFromTicks(ports_.clock->nowTicks() - begin) >= kFirstFrameWaitMs) {
            log("No video frame within %i ms\n", kFirstFrameWaitMs);
            return false;
        }
        ports_.clock->sleepMs(10);
    }
    return true;
}

bool SessionController::startRealTime() {
    if (rebuilding_ || closing_ || realTimeRunning()) {
        return realTimeRunning();
    }
    firmware_activity_ = 0;
    leaveCurrentMode();
    if (!realTimeAvailable()) {
        ports_.notifier->controlsChanged();
        return false;
    }
    // Never stream into an engine built for another array.
    if (!engineMatchesArray() && !rebuildEngine(0)) {
        tip(TipSlot::Session, TipIcon::Warning, "The acoustic engine could not be built!", 3000);
        ports_.notifier->controlsChanged();
        return false;
    }
    const std::string description = ports_.engine->sessionDescription();
    log("GetBeamFormingDescription k=%i\n", static_cast<int>(description.size()));
    tip(TipSlot::Session, TipIcon::Information, "Acoustic Camera: Real Time\n" + description, 3000);

    ports_.engine->clearState();
    if (!ports_.camera->start()) {
        log("Video capture did not start: real time not started\n");
        ports_.notifier->controlsChanged();
        return false;
    }
    waitForFirstFrame();
    stream_running_ = ports_.device->startStreaming();
    if (stream_running_) {
        processing_.resetLoad();
    } else {
        log("Start streaming failed\n");
    }
    ports_.notifier->controlsChanged();
    return stream_running_;
}

void SessionController::stopRealTime() {
    const bool was_recording = recording();
    if (was_recording) {
        tip(TipSlot::Recording, TipIcon::Information,
            formatText("Saving '%s'\nDuration: %s", ports_.recorder->projectName().c_str(),
                       ports_.recorder->durationText().c_str()),
            1000);
    }
    RecordFinish finish;
    if (was_recording) {
        finish = ports_.recorder->finish();
    }
    ports_.camera->stop();
    ports_.clock->sleepMs(10);
    ports_.device->stopStreaming();
    stream_running_ = false;
    ports_.clock->sleepMs(100);
    ports_.notifier->controlsChanged();
    if (was_recording) {
        if (finish.moved) {
            ports_.browser->open();
        } else {
            ports_.notifier->beep();
            tip(TipSlot::Recording, TipIcon::Warning,
                formatText("The recording could not be moved into project '%s'!\nIts files are "
                           "kept in '%s'.",
                           finish.project.c_str(), finish.kept_folder.c_str()),
                5000);
        }
    }
}

// ---- recording ------------------------------------------------------------------

bool SessionController::startRecording() {
    if (recording() || closing_ || rebuilding_) {
        return recording();
    }
    const RecordStartCheck check = ports_.recorder->check();
    if (!check.ok) {
        tip(TipSlot::Recording, TipIcon::Warning, check.reason, 4000);
        ports_.notifier->controlsChanged();
        return false;
    }
    if (!realTimeRunning() && !startRealTime()) {
        tip(TipSlot::Recording, TipIcon::Warning,
            "Recording not started: the acoustic camera could not start real time!", 4000);
        ports_.notifier->controlsChanged();
        return false;
    }
    if (ports_.camera->running()) {
        waitForFirstFrame();
    }
    if (!ports_.recorder->start()) {
        tip(TipSlot::Recording, TipIcon::Warning, "Recording could not be started!", 4000);
        ports_.notifier->controlsChanged();
        return false;
    }
    tip(TipSlot::Recording, TipIcon::Information, ports_.recorder->startedText(), 3000);
    ports_.notifier->controlsChanged();
    return true;
}

void SessionController::stopRecording() {
    if (recording()) {
        stopRealTime();
    }
}

void SessionController::keyF5() {
    // F5 starts real time; while it (or a recording) runs it does nothing.
    if (!realTimeRunning()) {
        startRealTime();
    }
}

void SessionController::keyF6() {
    startRecording();
}

void SessionController::keyF7() {
    if (recording()) {
        stopRecording();
    } else if (realTimeRunning()) {
        stopRealTime();
    }
}

// ---- close ----------------------------------------------------------------------

void SessionController::requestClose() {
    if (close_counter_ != 0 || closing_) {
        return;
    }
    log("Close pass 1\n");
    leaveCurrentMode();
    tip(TipSlot::Session, TipIcon::Information, " Shutdown in progress ... ", 5000);
    closing_ = true;
    // The recording is finished (saved) here, before the USB side goes down.
    if (realTimeRunning() || recording()) {
        stopRealTime();
    }
    ports_.browser->close();
    ports_.listening->stop();
    processing_.stop();
    ports_.device->shutdown();
    ++close_counter_;
    post({SessionMessage::DeferredClose, 0, 0});
}

} // namespace sonavirex::app
