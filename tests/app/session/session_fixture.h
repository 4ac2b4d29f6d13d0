#pragma once

// A session controller over the fake ports and the fake clock, with the main
// timer driven by hand. Steps the controller runs on its worker take no fake
// time: the timer waits for their reports (bounded, in real time) before the
// clock moves on, so every run of a test sees the same sequence of ticks.

#include "app/session/session_controller.h"
#include "array/ring/sample_ring.h"
#include "fake_ports.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

namespace sonavirex::app::test {

struct Session {
    Journal j;
    FakeClock clock;
    FakeDevice device{j};
    FakeCamera camera{j};
    FakeEngine engine{j, device};
    FakeRecorder recorder{j};
    FakeReader reader{j};
    FakeListening listening;
    FakeBrowser browser{j};
    FakeNotifier notifier{j};
    FakeDialogs dialogs{j};
    array::SampleRing ring{1u << 16};
    std::mutex wake_lock;
    std::condition_variable wake;
    bool woken = false; // guarded by wake_lock
    SessionController controller{SessionPorts{&device, &camera, &engine, &recorder, &reader,
                                              &listening, &browser, &notifier, &dialogs, &clock},
                                 ring};

    Session() {
        controller.mailbox().setWakeup([this] {
            {
                std::lock_guard lock(wake_lock);
                woken = true;
            }
            wake.notify_one();
        });
    }

    // Ticks at the current fake time until no step runs on the worker.
    bool waitForSteps() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (controller.stepRunning()) {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "a step on the worker did not report";
                return false;
            }
            {
                std::unique_lock lock(wake_lock);
                wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return woken; });
                woken = false;
            }
            controller.tick();
        }
        return true;
    }
    // The main timer for a while (25 ms of fake time per tick).
    void pump(int ticks = 20) {
        for (int i = 0; i < ticks; ++i) {
            controller.tick();
            if (!waitForSteps()) {
                return;
            }
            clock.advanceMs(25);
        }
    }
    // The main timer while a step is held on the worker: no waiting for it.
    void tickHeld(int ticks) {
        for (int i = 0; i < ticks; ++i) {
            controller.tick();
            clock.advanceMs(25);
        }
    }
    // The main timer until done() holds; false when it did not within
    // max_ticks.
    bool pumpUntil(const std::function<bool()>& done, int max_ticks = 400) {
        for (int i = 0; i < max_ticks; ++i) {
            if (!waitForSteps()) {
                return false;
            }
            if (done()) {
                return true;
            }
            clock.advanceMs(25);
            controller.tick();
        }
        return waitForSteps() && done();
    }
    // Until the running transition has ended.
    bool settle() {
        return pumpUntil([this] { return !controller.busy(); });
    }
    void startLive() {
        controller.startUp();
        ASSERT_TRUE(pumpUntil(
            [this] { return controller.mode() == SessionMode::RealTime && !controller.busy(); }));
        j.calls.clear();
        notifier.tips.clear();
    }
    bool hasTip(const std::string& text, TipIcon icon) const {
        for (const Tip& tip : notifier.tips) {
            if (tip.text == text && tip.icon == icon) {
                return true;
            }
        }
        return false;
    }
};

} // namespace sonavirex::app::test
