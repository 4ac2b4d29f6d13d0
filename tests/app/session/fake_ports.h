/*
 * Provides fakes for every port the session controller uses, for the controller tests and the
 * rebuild race test. A test sets a fake's public flags first to choose success, failure or
 * reported data; the calls then land as short names such as "engine.build" in a shared Journal,
 * which the test searches with find and count. A Gate can freeze initialise, shutdown or build on
 * the worker thread, so a test can act while the controller is between steps. FakeClock moves only
 * when advanceMs is called. FakeEngine copies the model and channel count from the FakeDevice at
 * each build, so changing the device between builds shows up in what the engine reports.
 */
#pragma once

// Fake ports for the session controller: each records its calls, in order,
// into one shared journal, so a test can read the whole conversation. The
// controller calls some ports on its worker thread: what those calls change
// is atomic, and a test reads the journal once the controller has settled.

#include "app/session/session_ports.h"
#include "platform/tick_clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace sonavirex::app::test {

struct Journal {
    std::vector<std::string> calls; // guarded by lock while the controller runs
    mutable std::mutex lock;
    // All appends take the lock, because the worker thread and the owner thread both journal
    // calls.
    void add(const std::string& call) {
        std::lock_guard guard(lock);
        calls.push_back(call);
    }
    // Index of the first call equal to name at or after from, or -1.
    int find(const std::string& name, size_t from = 0) const {
        std::lock_guard guard(lock);
        // A from past the end skips the loop and returns -1, the same as a missing call.
        for (size_t i = from; i < calls.size(); ++i) {
            if (calls[i] == name) {
                return int(i);
            }
        }
        return -1;
    }
    // Counts exact matches only, so "device.startStreaming" is not counted under a different name.
    int count(const std::string& name) const {
        std::lock_guard guard(lock);
        int n = 0;
        for (const std::string& call : calls) {
            n += call == name ? 1 : 0;
        }
        return n;
    }
};

// Holds a port call on the worker until the test lets it go (open by
// default). Bounded, so that a failing test cannot hang.
class Gate {
public:
    // Closing only takes effect for pass calls made after it; a worker already past pass goes on.
    void hold() {
        std::lock_guard guard(lock_);
        open_ = false;
    }
    void release() {
        {
            std::lock_guard guard(lock_);
            // The flag is set under the lock so that a waiter cannot check it between the change
            // and the notify and then sleep through it.
            open_ = true;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock guard(lock_);
        // The predicate guards against spurious wakeups. After 20 s the wait gives up and pass
        // returns anyway, so a test that never calls release lets the held call go on instead of
        // hanging.
        changed_.wait_for(guard, std::chrono::seconds(20), [this] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true; // guarded by lock_
};

// Read on the owner thread only, like the controller reads its clock.
class FakeClock final : public ClockPort {
public:
    int64_t nowTicks() const override { return now_; }
    // Time moves only here, in whole milliseconds converted to ticks, so any wait in the
    // controller ends only when the test pumps it forward.
    void advanceMs(int ms) { now_ += platform::ticksFromMs(ms); }

private:
    int64_t now_ = 1'000'000'000;
};

class FakeDevice final : public DevicePort {
public:
    explicit FakeDevice(Journal& j) : j_(j) {}
    bool initialise() override {
        // The gate comes before the journal entry, so a held initialise does not show in the
        // journal until it is released.
        initialise_gate.pass();
        j_.add("device.initialise");
        // threads_running follows initialise_ok. It is atomic because initialise runs on the
        // worker while the owner may read allThreadsRunning.
        threads_running = initialise_ok;
        return initialise_ok;
    }
    void shutdown() override {
        shutdown_gate.pass();
        j_.add("device.shutdown");
        threads_running = false;
        // Shutdown also clears streaming, so a device that is shut down never reports a stream
        // still requested.
        streaming = false;
    }
    bool startStreaming() override {
        j_.add("device.startStreaming");
        // The streaming flag takes start_ok, so a failed start leaves streamingRequested false.
        streaming = start_ok;
        return start_ok;
    }
    void stopStreaming() override {
        j_.add("device.stopStreaming");
        streaming = false;
    }
    bool streamingRequested() const override { return streaming; }
    bool allThreadsRunning() const override { return threads_running; }
    void resetReceiveFifo() override { j_.add("device.resetFifo"); }
    uint64_t telemetryCount() const override { return telemetry; }
    bool firmwareUpdateActive() const override { return firmware; }
    void onMainTimer() override {}
    std::string arrayModelName() const override { return model; }
    int channels() const override { return channel_count; }

    // With the defaults, every step of a normal start-up succeeds: the device initialises,
    // streams, reports telemetry and has no firmware update running.
    bool initialise_ok = true;
    bool start_ok = true;
    std::atomic<bool> threads_running{false};
    std::atomic<bool> streaming{false};
    bool firmware = false;
    Gate initialise_gate;
    Gate shutdown_gate;
    // A count of 0 stands for a device that has sent no telemetry yet, which tests use to hold the
    // controller in its telemetry wait.
    uint64_t telemetry = 1;
    std::string model = "KV64.D";
    int channel_count = 64;

private:
    Journal& j_;
};

class FakeCamera final : public CameraPort {
public:
    explicit FakeCamera(Journal& j) : j_(j) {}
    bool start() override {
        j_.add("camera.start");
        is_running = start_ok;
        return start_ok;
    }
    void stop() override {
        j_.add("camera.stop");
        is_running = false;
    }
    bool running() const override { return is_running; }
    // A frame needs both a running camera and frames left on, so a stopped camera never reports
    // one.
    bool hasFrame() const override { return is_running && frames; }
    int width() const override { return 1280; }
    int height() const override { return 720; }
    double frameRate() const override { return 30.0; }

    bool start_ok = true;
    bool frames = true;
    std::atomic<bool> is_running{false};

private:
    Journal& j_;
};

// Journals the owner-thread calls only: processBlock runs on the processing
// thread and is counted atomically.
class FakeEngine final : public EngineHostPort {
public:
    FakeEngine(Journal& j, const FakeDevice& device) : j_(j), device_(device) {}
    bool build() override {
        build_gate.pass();
        j_.add("engine.build");
        // Model and channels are captured at build time, so they stay as built until the next
        // build even if the device changes.
        built_model = device_.arrayModelName();
        built_channels = device_.channels();
        exists_ = build_ok;
        return build_ok;
    }
    void destroy() override {
        j_.add("engine.destroy");
        exists_ = false;
    }
    bool exists() const override { return exists_; }
    // With the defaults, this is 64 channels times a hop of 16, which gives 1024 samples. Before
    // any build it gives 0.
    uint32_t blockSamples() const override { return uint32_t(built_channels * hop()); }
    int channels() const override { return built_channels; }
    int hop() const override { return 16; }
    std::string arrayModelName() const override { return built_model; }
    bool processBlock(const int32_t*, int, int) override {
        // Runs on the processing thread, so it only bumps an atomic counter and never touches the
        // journal.
        blocks.fetch_add(1);
        return true;
    }
    void clearState() override { j_.add("engine.clear"); }
    void setInputFifoLoad(int) override {}
    double cpuRatio() const override { return cpu_ratio; }
    double gpuRatio() const override { return 0.0; }
    std::string sessionDescription() const override { return "desc"; }

    bool build_ok = true;
    double cpu_ratio = 2.0;
    std::string built_model;
    int built_channels = 0;
    // blocks tells the test whether processing went on, without taking the journal lock on every
    // block.
    std::atomic<int64_t> blocks{0};
    Gate build_gate;

private:
    Journal& j_;
    const FakeDevice& device_;
    // Atomic because build and destroy may run on the worker while the owner asks exists.
    std::atomic<bool> exists_{false};
};

class FakeRecorder final : public RecorderPort {
public:
    explicit FakeRecorder(Journal& j) : j_(j) {}
    RecordStartCheck check() override {
        j_.add("recorder.check");
        // check_result is returned as the test set it, so a test decides whether recording may
        // begin.
        return check_result;
    }
    bool start() override {
        j_.add("recorder.start");
        // Start always succeeds here. A test changes the outcome through check_result or the
        // camera instead.
        is_recording = true;
        return true;
    }
    bool recording() const override { return is_recording; }
    std::string projectName() const override { return "P1"; }
    std::string durationText() const override { return "00:05"; }
    RecordFinish finish() override {
        j_.add("recorder.finish");
        is_recording = false;
        // is_recording is cleared before the result is returned, so recording is false once finish
        // has been journaled.
        return finish_result;
    }
    std::string startedText() const override { return "Record Started !"; }
    bool limitReached() const override { return limit_reached; }
    std::string startFailure() const override { return start_failure; }

    RecordStartCheck check_result;
    std::atomic<bool> limit_reached{false};
    std::string start_failure;
    RecordFinish finish_result;
    std::atomic<bool> is_recording{false};

private:
    Journal& j_;
};

class FakeReader final : public ReaderPort {
public:
    explicit FakeReader(Journal& j) : j_(j) {}
    bool projectOpen() const override { return open; }
    // Playing needs an open project, so closing the project also ends playback.
    bool playing() const override { return open && is_playing; }
    bool projectChanged() const override { return changed; }
    std::string projectName() const override { return "Old"; }
    bool saveProject() override {
        j_.add("reader.save");
        // Saving clears changed, so a second prompt in the same session would find nothing to
        // save.
        changed = false;
        return true;
    }
    void closeProject() override {
        j_.add("reader.close");
        open = false;
        is_playing = false;
    }
    void pause() override { j_.add("reader.pause"); }
    void resume() override { j_.add("reader.resume"); }

    bool open = false;
    bool is_playing = false;
    bool changed = false;

private:
    Journal& j_;
};

// Listening calls are not journaled, so the tests never expect them.
class FakeListening final : public ListeningPort {
public:
    void stop() override {}
    void start() override {}
};

class FakeBrowser final : public BrowserPort {
public:
    explicit FakeBrowser(Journal& j) : j_(j) {}
    void open() override { j_.add("browser.open"); }
    void close() override {}

private:
    Journal& j_;
};

struct Tip {
    TipSlot slot;
    TipIcon icon;
    std::string text;
    int display_ms;
};

class FakeNotifier final : public NotifierPort {
public:
    explicit FakeNotifier(Journal& j) : j_(j) {}
    void tip(TipSlot slot, TipIcon icon, const std::string& text, int display_ms) override {
        // Every tip keeps its slot, icon, text and display time, so tests can check the warning
        // icon and the exact text.
        tips.push_back({slot, icon, text, display_ms});
        j_.add("tip");
    }
    void beep() override { j_.add("beep"); }
    // Counted atomically and not journaled, so a burst of maps does not flood the journal.
    void mapReady() override { maps.fetch_add(1); }
    void controlsChanged() override {}
    void engineProgress(int) override {}

    std::vector<Tip> tips;
    std::atomic<int> maps{0};

private:
    Journal& j_;
};

class FakeDialogs final : public DialogsPort {
public:
    explicit FakeDialogs(Journal& j) : j_(j) {}
    bool askYesNo(const std::string&, const std::string& text) override {
        j_.add("ask");
        // Only the text is kept; the title is ignored. The reply is whatever answer holds, which
        // is yes by default.
        question = text;
        return answer;
    }
    bool answer = true;
    std::string question;

private:
    Journal& j_;
};

} // namespace sonavirex::app::test
