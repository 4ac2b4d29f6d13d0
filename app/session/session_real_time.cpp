// Real time, recording and the close: their steps in order.
#include "app/session/format_text.h"
#include "app/session/session_constants.h"
#include "app/session/session_controller.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <chrono>

namespace sonavirex::app {

using namespace session_detail;

// Any open project is dealt with first: the user may save its changes, and a failed save only
// shows a warning. If real time is running, `then` runs once the StopRealTime step has reported
// back. Otherwise `then` runs at once, before this method returns.
void SessionController::leaveCurrentMode(const std::function<void()>& then) {
    if (ports_.reader->projectOpen()) {
        // Because `&&` short-circuits, the question is asked only when the project has changed.
        // Answering No closes it without saving.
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
        // The project is closed in every case: saved, not saved, declined or unchanged.
        ports_.reader->closeProject();
    }
    if (realTimeRunning()) {
        // Whatever the stop reports is dropped; only the fact that the step has ended matters
        // here.
        stopRealTimeSteps([then](bool) { then(); });
        return;
    }
    then();
}

// This waits at most kFirstFrameWaitMs for a picture. A timeout is only logged, and `then` runs
// either way, so a camera that delivers no frame never stalls the chain that called it.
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
    // Nothing starts during a rebuild or the close. A request made while real time already runs
    // reports true, so the caller treats it as started.
    if (rebuilding_ || closing_ || realTimeRunning()) {
        done(realTimeRunning());
        return;
    }
    // With the controller's own counter cleared, firmwareActive() depends on the device's flag
    // alone.
    firmware_activity_ = 0;
    leaveCurrentMode([this, done] {
        // This is checked only after the project has been closed, since leaving the current mode
        // comes first whatever happens next.
        if (!realTimeAvailable()) {
            ports_.notifier->controlsChanged();
            done(false);
            return;
        }
        // Here the engine exists and was built for this array model and channel count. Otherwise
        // it is rebuilt first, with kRebuildOnly, because this chain starts real time itself.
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
    // The description is taken before the camera starts; it is shown in the Session tip and its
    // length is logged.
    description_ = ports_.engine->sessionDescription();
    log("GetBeamFormingDescription k=%i\n", static_cast<int>(description_.size()));
    tip(TipSlot::Session, TipIcon::Information, "Acoustic Camera: Real Time\n" + description_,
        kTipMs);
    // Engine state is cleared before the camera starts, so the new run starts from nothing.
    ports_.engine->clearState();
    runStep(
        ControllerStep::StartCamera, [this] { return stepResult(ports_.camera->start()); },
        [this, done](int64_t started) {
            // If the camera fails to start, the chain ends with false and streaming is never
            // attempted.
            if (started == kStepFailed) {
                log("Video capture did not start: real time not started\n");
                ports_.notifier->controlsChanged();
                done(false);
                return;
            }
            // Streaming starts only after the first frame has arrived, or after that wait has
            // timed out.
            awaitFirstFrame([this, done] {
                runStep(
                    ControllerStep::StartStreaming,
                    [this] { return stepResult(ports_.device->startStreaming()); },
                    [this, done](int64_t streaming) {
                        // On success the processing load figures are reset, so overload readings
                        // begin with this run.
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

// Whether a recording runs is read before the step, because finish() on the worker ends it. The
// saving tip appears on the owner thread before the worker starts. done always receives true.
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
            // finish_ carries the recorder's outcome from the worker to the completion below. A
            // stop without a recording resets it to its defaults.
            finish_ = was_recording ? ports_.recorder->finish() : RecordFinish{};
            // The recording is closed while its sources still run. The camera then goes down
            // before the stream, each followed by a fixed pause on the worker, so the owner thread
            // never sleeps.
            ports_.camera->stop();
            platform::sleepFor(ms(kCameraStopPauseMs), "the camera to stop");
            ports_.device->stopStreaming();
            platform::sleepFor(ms(kStreamStopPauseMs), "the stream to stop");
            return kStepOk;
        },
        [this, was_recording, done](int64_t) {
            // The step always returns kStepOk, so the stream is marked stopped unconditionally.
            stream_running_ = false;
            ports_.notifier->controlsChanged();
            if (was_recording) {
                // Three outcomes. Under a second: a beep only, with no project. Moved: the browser
                // opens. Otherwise: a beep and a long warning that names where the files were
                // kept.
                if (finish_.too_short) {
                    ports_.notifier->beep();
                } else if (finish_.moved) {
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
    // A request made while already recording reports true. During the close or a rebuild a request
    // that is not recording reports false.
    if (recording() || closing_ || rebuilding_) {
        done(recording());
        return;
    }
    // The folder and the disk space are checked before real time is started, so a recording that
    // cannot be written never starts real time for nothing.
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
    // When real time is not running, it is started first, and the recorder starts only if that
    // succeeded.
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

// The recorder starts on the worker thread. With the camera running, the start waits for a first
// frame, so the recording begins with video.
void SessionController::recordSteps(const Done& done) {
    const auto start_recorder = [this, done] {
        runStep(
            ControllerStep::StartRecorder, [this] { return stepResult(ports_.recorder->start()); },
            [this, done](int64_t started) {
                if (started == kStepFailed) {
                    // An empty reason from the recorder falls back to the generic message.
                    const std::string reason = ports_.recorder->startFailure();
                    tip(TipSlot::Recording, TipIcon::Warning,
                        reason.empty() ? "Recording could not be started!" : reason,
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
    // A stopped camera has no frame to wait for, so the recorder starts at once.
    if (ports_.camera->running()) {
        awaitFirstFrame(start_recorder);
    } else {
        start_recorder();
    }
}

// ---- close ----------------------------------------------------------------------

void SessionController::closeSteps(const Done& done) {
    // Only one close runs. After its first pass close_counter_ is non-zero, and closing_ is set
    // once the current mode has been left. Any later request gets false.
    if (close_counter_ != 0 || closing_) {
        done(false);
        return;
    }
    log("Close pass 1\n");
    leaveCurrentMode([this, done] {
        tip(TipSlot::Session, TipIcon::Information, " Shutdown in progress ... ", kLongTipMs);
        // From here on, rebuildSteps, startRealTimeSteps and startRecordingSteps all refuse to
        // act.
        closing_ = true;
        const auto shut_down = [this, done] {
            // The browser is closed on the owner thread before the shutdown step starts.
            ports_.browser->close();
            runStep(
                ControllerStep::ShutDown,
                [this] {
                    // Listening stops first, then the processing thread, and the USB side goes
                    // down last.
                    ports_.listening->stop();
                    processing_.stop();
                    ports_.device->shutdown();
                    return kStepOk;
                },
                [this, done](int64_t) {
                    // The counter becomes 1 here. The second pass is requested through the
                    // controller's own queue instead of being called directly.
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

// Second pass of the close: the counter is raised again, the controller is marked closed, and its
// mailbox is closed last.
void SessionController::finishClose() {
    ++close_counter_;
    closed_ = true;
    mailbox_.close();
    log("Close pass 2\n");
}

} // namespace sonavirex::app
