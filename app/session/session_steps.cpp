// How a transition runs: its long steps on the worker, its waits as deadlines
// checked by the main timer, one transition at a time.
#include "app/session/session_constants.h"
#include "app/session/session_controller.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

#include <chrono>

namespace sonavirex::app {

using namespace session_detail;

// ---- transitions, steps and deadlines --------------------------------------------

void SessionController::runOperation(Operation operation, const std::function<void(Done)>& steps) {
    // The operation is set and the controls are refreshed before steps starts. Anything the steps
    // trigger therefore already sees the operation.
    operation_ = operation;
    ports_.notifier->controlsChanged();
    // The Done callback ignores its success flag, so a failed transition ends the operation just
    // as a successful one does.
    steps([this](bool) { endOperation(); });
}

void SessionController::endOperation() {
    operation_ = Operation::None;
    ports_.notifier->controlsChanged();
    // runPending is called only after operation_ is back to None and the controls have been told.
    runPending();
}

void SessionController::runStep(ControllerStep step, std::function<int64_t()> job, StepThen then) {
    step_ = step;
    step_then_ = std::move(then);
    platform::SerialWorker::Job reported = [this, step, job = std::move(job)] {
        // A job that throws leaves this default in place, so the step still reports, as a failure.
        int64_t result = kStepFailed;
        try {
            result = job();
        } catch (...) {
            // The transition goes on with a failed step instead of waiting forever.
            log("Session step %i failed\n", static_cast<int>(step));
        }
        // The result comes back as a StepDone message rather than a direct call to step_then_. The
        // continuation therefore runs when that message reaches stepDone, not inside the job.
        post(stepEvent(SessionMessage::StepDone, step, result));
    };
    // reported runs on the calling thread only when the post is refused and the worker never
    // started.
    if (!worker_.post(reported) && !worker_.started()) {
        // No worker thread: late is better than never.
        reported();
    }
}

void SessionController::stepDone(ControllerStep step, int64_t result) {
    // A report for any step other than the one last started by runStep is logged and dropped, and
    // step_then_ stays armed.
    if (step != step_) {
        log("Session step %i reported out of turn\n", static_cast<int>(step));
        return;
    }
    step_ = ControllerStep::None;
    // The continuation is moved out and cleared before it runs, so it may call runStep again
    // without its new step_then_ being wiped.
    const StepThen then = std::move(step_then_);
    step_then_ = nullptr;
    then(result);
}

void SessionController::progress(int percent) {
    // Progress always travels as a RebuildEngine step message, with the percent in the result
    // slot.
    post(stepEvent(SessionMessage::StepProgress, ControllerStep::RebuildEngine, percent));
}

void SessionController::awaitUntil(int limit_ms, std::function<bool()> ready, AwaitThen then) {
    // A condition that is already met answers at once with 0 ms and arms nothing.
    if (ready()) {
        then(true, 0);
        return;
    }
    const int64_t now = ports_.clock->nowTicks();
    // Arming replaces any await already pending. Its continuation is dropped without being called.
    await_ = Await{now, now + platform::ticksFromMs(limit_ms), std::move(ready), std::move(then)};
}

void SessionController::checkAwait(int64_t now) {
    if (await_.deadline == kNotArmed) {
        return;
    }
    const bool met = await_.ready();
    // Until the deadline, only a met condition ends the wait. At or past it, then gets false. With
    // a 500 ms limit it gets about 500, counted from begin.
    if (!met && now < await_.deadline) {
        return;
    }
    // Disarmed before then runs, so then may arm a new await.
    const Await done = std::move(await_);
    await_ = Await{};
    done.then(met, static_cast<int>(platform::msFromTicks(now - done.begin)));
}

void SessionController::checkCloseLimit(int64_t now) {
    // Fires once: finishClose is expected to set closed_, after which later ticks return here.
    if (close_deadline_ == kNotArmed || closed_ || now < close_deadline_) {
        return;
    }
    log("Close: the shutdown did not end within %i ms, closing anyway\n", kCloseLimitMs);
    finishClose();
}

} // namespace sonavirex::app
