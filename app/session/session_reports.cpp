// The controller's answers to what the device, the engine and the other threads report.
#include "app/session/format_text.h"
#include "app/session/session_constants.h"
#include "app/session/session_controller.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <chrono>

namespace sonavirex::app {

using namespace session_detail;

// The four rebuild codes share one path: the GPU bits in 5, 9 and 13 change nothing here. `value`
// is handed to rebuildSteps, so kRebuildThenStartRealTime (1001) makes the rebuild queue a
// real-time start. These codes return early; every other code ends with the immediate repaint at
// the bottom.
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
        // The map is repainted below right away, while the posted Rebuild comes back through the
        // queue later.
        post(engineRequest(EngineRequestCode::Rebuild));
        break;
    case EngineRequestCode::AutoStart:
        autoStart();
        break;
    default:
        // ReloadSettings, ShowMapPanel and any unknown code end here: they are logged, and the map
        // is repainted.
        log("Engine request %i ignored\n", static_cast<int>(code));
        break;
    }
    ports_.notifier->mapReady();
}

// Nothing happens while firmware is active. With real time available, a deadline kAutoStartPauseMs
// ahead on the session clock is set. Otherwise the pending start is dropped and the browser opens.
void SessionController::autoStart() {
    if (firmwareActive()) {
        return;
    }
    ports_.notifier->controlsChanged();
    if (realTimeAvailable()) {
        // The deadline is in session-clock ticks, so a test clock can reach it by hand.
        auto_start_deadline_ = ports_.clock->nowTicks() + platform::ticksFromMs(kAutoStartPauseMs);
    } else {
        auto_start_pending_ = false;
        ports_.browser->open();
    }
}

void SessionController::handleDeviceState(DeviceStateCode state) {
    if (state == DeviceStateCode::Ready) {
        // A device that (re)connected runs its firmware: what an update did
        // before no longer holds the automatic start back.
        firmware_activity_ = 0;
    }
    if (state == DeviceStateCode::Disconnected) {
        log("Device disconnected\n");
        // The lost device has already cleared its streaming flag; a recording
        // still running is finished (saved) all the same.
        // Real time that the lost device stopped still has its processing thread.
        if (realTimeRunning() || recording() || processing_.running()) {
            faultStop("Acoustic camera disconnected!", kTipMs);
        }
    }
    // The controls are refreshed for every state, Changed included.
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

// Codes not listed here, such as VideoState or SpeakerState, are ignored. `value` is used only by
// FaultFlags.
void SessionController::handleReport(ReportCode code, int64_t value) {
    switch (code) {
    case ReportCode::Overload:
        overloadReport();
        break;
    case ReportCode::VideoFifoFull:
        // A full video FIFO matters only while recording; it then stops real time, which ends the
        // recording.
        if (recording()) {
            faultStop("Fatal Error: Video FIFO is full (slow write speed)!", kTipMs);
        }
        break;
    case ReportCode::AutoStart:
        // The pending automatic start is cleared only when real time is actually started from
        // here.
        if (!firmwareActive() && realTimeAvailable()) {
            auto_start_pending_ = false;
            runOperation(Operation::StartRealTime,
                         [this](const Done& done) { startRealTimeSteps(done); });
        }
        break;
    case ReportCode::FaultFlags:
        if (realTimeRunning()) {
            // The flags are printed in hexadecimal: a value of 26 reads "0x1a".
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
        // A recording request is ignored unless real time already runs.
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
        // The counter goes up for every overflow, whatever the mode.
        ++errors_[size_t(ErrorCounter::ReorderOverflow)];
        if (recording()) {
            // Restarting would split the recording silently; end it as any
            // other fault does.
            faultStop("Audio stream reordering overflow: the recording was stopped!", kTipMs);
        } else if (realTimeRunning()) {
            // The restart stops real time first; whatever the start then reports is what the
            // operation reports.
            runOperation(Operation::RestartRealTime, [this](const Done& done) {
                stopRealTimeSteps([this, done](bool) { startRealTimeSteps(done); });
            });
        }
        break;
    case ReportCode::RecordStreamBroken:
        if (recording()) {
            faultStop("Audio stream restarted: the recording was stopped!", kTipMs);
        }
        break;
    case ReportCode::OutOfDiskSpace:
        // This fault stops real time in any mode, and its tip stays up for kLongTipMs.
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

// The fault tip goes to its own slot. Stopping through stopRealTimeSteps means a running recording
// is finished and saved, not dropped.
void SessionController::faultStop(const std::string& text, int display_ms) {
    tip(TipSlot::Fault, TipIcon::Warning, text, display_ms);
    runOperation(Operation::StopRealTime, [this](const Done& done) { stopRealTimeSteps(done); });
}

// A ratio is available time over used time, so a value under kRatioLimit means overload, shown as
// kPercent / r. A ratio of 0.5 therefore reads as twice kPercent.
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
    // A tip appears only when at least one line was collected, and the advice is added at the end.
    if (!text.empty()) {
        text += "Please, reduce the calculation frame rate/resolution!";
        tip(TipSlot::Overload, TipIcon::Warning, text, kTipMs);
    }
}

// Firmware counts as active when the controller's own counter is set or the device reports an
// update in progress.
bool SessionController::firmwareActive() const {
    return firmware_activity_ > 0 || ports_.device->firmwareUpdateActive();
}

} // namespace sonavirex::app
