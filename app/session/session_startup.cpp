// The start-up chain and the engine rebuild.
#include "app/session/session_constants.h"
#include "app/session/session_controller.h"
#include "array/ring/sample_ring.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <chrono>

namespace sonavirex::app {

using namespace session_detail;

// ---- start-up ----------------------------------------------------------------------

void SessionController::startUpSteps(const Done& done) {
    // A failed initialise is only logged. The chain goes on, so the processing thread still starts
    // and the first engine is still built.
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
                    // The wait ends early when telemetry has arrived, or when the device's threads
                    // are not all running, since then no telemetry can come. Otherwise it lasts
                    // kTelemetryWaitMs.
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
                            // The first build is requested rather than done here, so it takes the
                            // request path: the map is repainted, then a Rebuild is queued.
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
        // A refused rebuild changes no state at all.
        done(false);
        return;
    }
    // Both flags are set before the step. The processing flag is cleared on the worker in every
    // path; rebuilding_ is cleared in the completion.
    rebuilding_ = true;
    processing_.setRebuildInProgress(true);
    ports_.notifier->engineProgress(kProgressBegin);
    // Playback and streaming are read before the step, because the worker stops the stream and
    // pauses playback.
    const bool was_playing = ports_.reader->playing();
    const bool was_real_time = ports_.device->streamingRequested();
    runStep(
        ControllerStep::RebuildEngine,
        [this, was_playing] { return static_cast<int64_t>(rebuildOnWorker(was_playing)); },
        [this, value, was_playing, was_real_time, done](int64_t outcome) {
            rebuilding_ = false;
            const auto result = static_cast<RebuildResult>(outcome);
            // A busy lock means the worker stopped nothing. Streaming, playback and progress are
            // left as they were.
            if (result == RebuildResult::LockBusy) {
                done(false);
                return;
            }
            stream_running_ = false;
            ports_.notifier->engineProgress(kProgressDone);
            ++engine_generation_;
            ports_.notifier->controlsChanged();

            const bool firmware = firmwareActive();
            // The first build queues the engine's AutoStart request, which goes through
            // autoStart(). Later builds restart real time when asked to (1001) or when streaming
            // was requested before; otherwise playback resumes if it was running. While firmware
            // is active, nothing follows.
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
            // done is true only for Built; a failed build has still stopped everything.
            done(result == RebuildResult::Built);
        });
}

// Worker thread: the owner thread only reads atomics meanwhile.
SessionController::RebuildResult SessionController::rebuildOnWorker(bool was_playing) {
    // Real time, not the session clock: a block in progress takes real time
    // whatever clock the session runs on.
    std::unique_lock lock =
        platform::lockWithin(processing_.engineLock(), ms(kRebuildIdleLimitMs), "the engine lock");
    // On a timeout the rebuild flag is cleared here, because the completion does not touch it.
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
    // The ring is emptied only after the stream and playback, its producers, were told to stop.
    ring_.reset();
    progress(kProgressRingEmptied);
    ports_.device->resetReceiveFifo();
    progress(kProgressFifoReset);

    // The processing thread cannot be inside a block (we hold the lock); a
    // producer that was mid-append when it was told to stop is flushed here.
    int waits = 0;
    // Each round empties the ring again. The nth wait is allowed while n times kRingFlushStepMs
    // stays within kRebuildIdleLimitMs; after that the rebuild goes ahead anyway.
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

    // The old engine is destroyed and the new one built while the lock is held. A failed build
    // leaves a zero-sized block.
    ports_.engine->destroy();
    const bool built = ports_.engine->build();
    if (built) {
        processing_.resizeBlock(ports_.engine->channels(), ports_.engine->hop());
    } else {
        processing_.resizeBlock(0, 0);
        log("Engine rebuild failed\n");
    }
    processing_.resetLoad();
    // The lock is released before the rebuild flag is cleared, and listening restarts last, after
    // both.
    lock.unlock();
    processing_.setRebuildInProgress(false);
    ports_.listening->start();
    return built ? RebuildResult::Built : RebuildResult::Failed;
}

// This holds when an engine exists and was built for the device's array model name and channel
// count.
bool SessionController::engineMatchesArray() const {
    return ports_.engine->exists() &&
           ports_.engine->arrayModelName() == ports_.device->arrayModelName() &&
           ports_.engine->channels() == ports_.device->channels();
}

} // namespace sonavirex::app
