/*
 * Runs a live session with no window. Tips are printed to stdout, every question is declined, and
 * the session's wakeup callback signals a condition variable that the owner's loop waits on.
 * start() drives the controller's start-up until it is no longer busy or a minute has passed, then
 * starts the run clock. pump() ticks the session, reports each new map's peak and sums the CPU
 * ratio and FIFO load for the means that printSummary prints.
 */
#include "tools/cli/headless_session.h"

#include <cstdio>

namespace sonavirex::cli {
namespace {

// The first maps fill the frame from silence and warm the caches: they are
// left out of the means.
constexpr uint64_t kWarmUpMaps = 3;

// Bounds the wait for the array's connection before the run's time starts.
constexpr auto kStartUpLimit = std::chrono::seconds(60);

} // namespace

class HeadlessSession::ConsoleNotifier final : public app::NotifierPort {
public:
    // The slot and the int argument are ignored; the icon only chooses the label, warning for
    // warnings and info for everything else.
    void tip(app::TipSlot, app::TipIcon icon, const std::string& text, int) override {
        std::printf("[%s] %s\n", icon == app::TipIcon::Warning ? "warning" : "info", text.c_str());
        std::fflush(stdout);
    }
    void beep() override {}
    void mapReady() override {}
    void controlsChanged() override {}
    void engineProgress(int) override {}
};

class HeadlessSession::NoDialogs final : public app::DialogsPort {
public:
    // Declining every question returns at once, so the session carries on without waiting for an
    // answer.
    bool askYesNo(const std::string&, const std::string&) override { return false; }
};

HeadlessSession::HeadlessSession(const app::LiveSessionOptions& options)
    : notifier_(std::make_unique<ConsoleNotifier>()), dialogs_(std::make_unique<NoDialogs>()),
      session_(std::make_unique<app::LiveSession>(options, *notifier_, *dialogs_)) {
    // The wakeup may run on another thread, so the flag is set under the lock before notifying,
    // and waitForWake reads it under the same lock.
    session_->setWakeup([this] {
        std::lock_guard lock(wake_lock_);
        woken_ = true;
        wake_.notify_one();
    });
}

HeadlessSession::~HeadlessSession() {
    // The session is closed first and then destroyed explicitly. The wake mutex, condition
    // variable and flag are declared after session_ and so would be destroyed before it, while the
    // wakeup still captures this.
    session_->closeAndWait();
    session_.reset();
}

void HeadlessSession::start() {
    // The run's time counts from the connected array: the connection and
    // the first telemetry come first, on the controller's worker.
    app::SessionController& controller = session_->controller();
    controller.startUp();
    const auto connect_limit = std::chrono::steady_clock::now() + kStartUpLimit;
    // The loop gives up after kStartUpLimit even if the array is still connecting, and the clock
    // starts anyway.
    while (controller.busy() && std::chrono::steady_clock::now() < connect_limit) {
        session_->pump();
        waitForWake();
    }
    begin_ = std::chrono::steady_clock::now();
}

double HeadlessSession::elapsed_s() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin_).count();
}

std::optional<app::MapPeak> HeadlessSession::pump() {
    session_->pump();
    app::SessionController& controller = session_->controller();
    started_ |= controller.realTimeRunning();
    const app::MapPeak peak = session_->engineHost().lastPeak();
    // Frame 0 means no map has arrived yet, and an unchanged frame means nothing new since the
    // last call.
    if (peak.frame == 0 || peak.frame == last_frame_) {
        return std::nullopt;
    }
    last_frame_ = peak.frame;
    // Frames up to kWarmUpMaps are skipped: if every frame from 1 to 10 is seen, frames 4 to 10
    // give seven samples.
    if (peak.frame > kWarmUpMaps) {
        ratio_sum_ += controller.cpuRatio();
        load_sum_ += controller.fifoLoadPercent();
        ++samples_;
    }
    return peak;
}

void HeadlessSession::waitForWake() {
    std::unique_lock lock(wake_lock_);
    // The 25 ms bound keeps the loop ticking without a wakeup. A wake that arrived before the call
    // ends the wait at once, and the flag is cleared afterwards.
    wake_.wait_for(lock, std::chrono::milliseconds(25), [&] { return woken_; });
    woken_ = false;
}

bool HeadlessSession::ranRealTime() const {
    return started_ && session_->engineHost().lastPeak().frame != 0;
}

void HeadlessSession::printSummary() const {
    const app::LiveEngineHost& host = session_->engineHost();
    const app::SessionController& controller = session_->controller();
    const app::MapPeak peak = host.lastPeak();
    std::printf("%s: %llu maps (grid %dx%d, %.2f maps/s), last peak column %d row %d "
                "(x %.3f m, y %.3f m)\n",
                session_->device().arrayModelName().c_str(),
                static_cast<unsigned long long>(peak.frame), peak.width, peak.height,
                host.mapRate_hz(), peak.column, peak.row, double(peak.x_m), double(peak.y_m));
    // With no samples, as in a run of three maps or fewer, both means print as 0.
    std::printf("real-time ratio %.2f, FIFO load %d%% (means over the run: %.2f, %.1f%%)\n",
                controller.cpuRatio(), controller.fifoLoadPercent(),
                samples_ > 0 ? ratio_sum_ / samples_ : 0.0,
                samples_ > 0 ? double(load_sum_) / samples_ : 0.0);
    std::printf("%s\n", app::receiveLossText(session_->device().receiveStats()).c_str());
    std::printf("sources: %s\n", session_->sourcesLabel().c_str());
    const app::GpuInstallReport gpu = host.gpuReport();
    for (const auto& [name, state] :
         {std::pair{"OpenCL", &gpu.opencl}, std::pair{"CUDA", &gpu.cuda}}) {
        // A backend is mentioned only when it is not installed and has a failure text.
        if (!state->installed && !state->failure.empty()) {
            std::printf("processor: %s not available (%s), the CPU maps\n", name,
                        state->failure.c_str());
        }
    }
    std::printf("mapped on %s\n", host.processorText().c_str());
}

} // namespace sonavirex::cli
