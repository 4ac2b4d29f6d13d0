#include "app/live/live_session.h"

#include "engine/pool/worker_pool.h"
#include "engine/settings/settings_rules.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <thread>

namespace sonavirex::app {

LiveSessionOptions defaultLiveSessionOptions() {
    LiveSessionOptions options;
    options.layout = array::defaultLayoutForMicCount(64);
    options.settings.baseDistance_m = 2.0f;
    options.scene = movingSourceScene(*options.layout, options.settings.baseDistance_m);
    return options;
}

namespace {

const array::ArrayLayout& layoutOrDefault(const array::ArrayLayout* layout) {
    return layout != nullptr ? *layout : *array::defaultLayoutForMicCount(64);
}

} // namespace

LiveSession::LiveSession(const LiveSessionOptions& options, NotifierPort& notifier,
                         DialogsPort& dialogs, ClockPort* clock)
    : clock_(clock != nullptr ? clock : &steady_clock_),
      camera_(options.video_width, options.video_height, options.video_rate),
      device_(port_mailbox_, ring_, &layoutOrDefault(options.layout), options.scene),
      host_(port_mailbox_, options.settings, layoutOrDefault(options.layout), nullptr) {
    if (!engine::enginePool().exists()) {
        owns_pool_ = engine::enginePool().create(engine::workerThreadCount(
            options.settings.maxThreads, int(std::thread::hardware_concurrency())));
    }
    recorder_ = std::make_unique<LiveRecorder>(options.recorder, port_mailbox_,
                                               layoutOrDefault(options.layout), options.settings,
                                               camera_, host_);
    host_.setLevelSink(recorder_.get());
    device_.manager().setRawAudioTap(recorder_.get());
    host_.setListeningOutputs(&listening_, nullptr);
    listening_.setRateSource([this] { return host_.sampleRate_hz(); });
    controller_ = std::make_unique<SessionController>(
        SessionPorts{&device_, &camera_, &host_, recorder_.get(), &reader_, &listening_, &browser_,
                     &notifier, &dialogs, clock_},
        ring_);
}

LiveSession::~LiveSession() {
    // The processing thread ends with the controller, before the pool goes.
    controller_.reset();
    // The receive path lets go of the recorder before it goes.
    device_.manager().setRawAudioTap(nullptr);
    device_.shutdown();
    if (owns_pool_) {
        engine::enginePool().shutdown();
    }
}

void LiveSession::setWakeup(std::function<void()> wakeup) {
    controller_->mailbox().setWakeup(wakeup);
    port_mailbox_.setWakeup(std::move(wakeup));
}

void LiveSession::pump() {
    for (const SessionEvent& event : port_mailbox_.drain()) {
        controller_->post(event);
    }
    controller_->tick();
}

bool LiveSession::closeAndWait(std::chrono::milliseconds limit) {
    // Real time: the session clock may be one that only a test moves.
    constexpr auto kPumpInterval = std::chrono::milliseconds(5);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    controller_->requestClose();
    pump();
    while (!controller_->closed() && std::chrono::steady_clock::now() < deadline) {
        platform::sleepFor(kPumpInterval, "the session to close");
        pump();
    }
    if (!controller_->closed()) {
        log("The session did not close within %lld ms\n", static_cast<long long>(limit.count()));
    }
    return controller_->closed();
}

} // namespace sonavirex::app
