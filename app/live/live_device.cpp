/*
 * Runs the array side of a session through a device manager over one of three transports: the real
 * USB bus, an emulated array paced at the sample rate, or an empty bus when no array can run.
 * Manager callbacks arrive on device, hot-plug and connection-worker threads. Each one becomes a
 * mailbox message, an atomic flag, a firmware observer call, or a mix of these. A USB reset and
 * the restart after a firmware update both use the manager's restart request; restartFinished
 * tells them apart by the flags set before the request.
 */
#include "app/live/live_device.h"

#include "app/session/format_text.h"
#include "app/session/session_constants.h"
#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"

namespace sonavirex::app {

// Device states travel to the controller by their codes.
static_assert(int(device::DeviceState::Changed) == int(DeviceStateCode::Changed));
static_assert(int(device::DeviceState::Ready) == int(DeviceStateCode::Ready));
static_assert(int(device::DeviceState::Disconnected) == int(DeviceStateCode::Disconnected));

namespace {

// What a session without any array runs on: a bus that has no device.
class EmptyBus final : public device::UsbTransport {
public:
    // No devices, so the manager finds nothing to open.
    std::vector<device::UsbDeviceDescriptor> enumerate() override { return {}; }
    std::unique_ptr<device::UsbDeviceHandle> open(const device::UsbDeviceDescriptor&) override {
        return nullptr;
    }
    // Hot-plug registration is refused with a negative value.
    int registerHotplug(device::HotplugCallback) override { return -22; }
    void deregisterHotplug(int) override {}
};

// The model a real array's channels make: 64 for the 64-channel device,
// else one 16-channel device per 16.
const array::ArrayLayout* realLayout(const ArrayChoice& choice,
                                     const array::ArrayLayout* configured) {
    // Example: a 32-channel choice with a 64-microphone configured layout takes the default layout
    // for 32 microphones if there is one, and otherwise keeps the configured layout.
    const int channels = choice.channels();
    if (configured != nullptr && configured->micCount() == channels) {
        return configured;
    }
    const array::ArrayLayout* layout = array::defaultLayoutForMicCount(channels);
    return layout != nullptr ? layout : configured;
}

} // namespace

LiveDevice::LiveDevice(EventMailbox& mailbox, array::SampleRing& ring,
                       const array::ArrayLayout* layout, const device::SceneSettings& scene,
                       const ArrayChoice& choice, device::UsbTransport* bus)
    : mailbox_(mailbox), layout_(layout != nullptr ? layout : array::defaultLayoutForMicCount(64)),
      choice_(choice), bus_(bus) {
    // A real choice without a bus becomes no array here, so the switch below builds the empty bus
    // and initialise() returns false.
    if (choice_.source == ArrayChoice::Source::Real && bus_ == nullptr) {
        choice_.source = ArrayChoice::Source::None;
        choice_.reason = "No USB access: the array cannot be used";
    }
    device::DeviceManagerConfig manager_config;
    device::UsbTransport* transport = nullptr;
    switch (choice_.source) {
    case ArrayChoice::Source::Emulated: {
        device::EmulatorConfig config;
        config.layout = layout_;
        config.paced = true;
        emulator_ = std::make_unique<device::EmulatedArray>(config);
        emulator_->setSignal(std::make_shared<device::SceneSignal>(scene));
        transport = emulator_.get();
        log("Emulated array %s stands in for the acoustic camera\n",
            std::string(layout_->name).c_str());
        // While emulating, the bus is watched only to notice a real array arriving and offer a
        // switch; the emulator stays the transport.
        if (bus_ != nullptr) {
            bus_watch_ =
                bus_->registerHotplug([this](const device::UsbDeviceDescriptor& d,
                                             device::HotplugEvent e) { onBusChange(d, e); });
        }
        break;
    }
    case ArrayChoice::Source::Real:
        // For a real array the layout follows the chosen array's channel count rather than the
        // configured model.
        layout_ = realLayout(choice_, layout_);
        transport = bus_;
        log("Array %s (%s, %i channels)\n", choice_.label().c_str(),
            std::string(layout_->name).c_str(), layout_->micCount());
        break;
    case ArrayChoice::Source::None:
        no_bus_ = std::make_unique<EmptyBus>();
        transport = no_bus_.get();
        log("No array: %s\n", choice_.reason.c_str());
        break;
    }
    manager_config.layout = layout_;
    // The manager reports back to this object through DeviceEvents, so every callback below may
    // run on its threads.
    manager_ = std::make_unique<device::DeviceManager>(
        *transport, ring, static_cast<device::DeviceEvents*>(this), manager_config);
    if (choice_.source == ArrayChoice::Source::Real) {
        // A real array that leaves and comes back is reconnected once the bus is quiet.
        manager_->enableHotplug();
    }
}

LiveDevice::~LiveDevice() {
    // The hot-plug callback captures this, so it is removed before the manager is shut down.
    // bus_watch_ stays -1 unless the emulated branch registered.
    if (bus_watch_ > 0) {
        bus_->deregisterHotplug(bus_watch_);
    }
    manager_->shutdown();
}

void LiveDevice::onBusChange(const device::UsbDeviceDescriptor& device,
                             device::HotplugEvent event) {
    // array_offer_ is set before the message is posted, so an owner that reacts to DeviceChange
    // finds the offer when it calls takeArrayOffer.
    if (hotplugAction(choice_, device, event) == HotplugAction::OfferSwitch) {
        array_offer_.store(true);
        mailbox_.post(reportEvent(ReportCode::DeviceChange));
    }
}

bool LiveDevice::initialise() {
    // With no array, the manager on the empty bus is never initialised.
    if (choice_.source == ArrayChoice::Source::None) {
        return false;
    }
    return manager_->initialise();
}

void LiveDevice::shutdown() {
    manager_->shutdown();
}

bool LiveDevice::startStreaming() {
    return manager_->startStreaming();
}

void LiveDevice::stopStreaming() {
    manager_->stopStreaming();
}

bool LiveDevice::streamingRequested() const {
    return manager_->isStreaming();
}

bool LiveDevice::allThreadsRunning() const {
    return manager_->allThreadsRunning();
}

uint64_t LiveDevice::telemetryCount() const {
    return manager_->telemetry().count();
}

bool LiveDevice::firmwareUpdateActive() const {
    return manager_->firmwareUpdateInProgress();
}

void LiveDevice::onMainTimer() {
    manager_->onMainTimer();
}

std::string LiveDevice::arrayModelName() const {
    return std::string(layout_->name);
}

int LiveDevice::channels() const {
    return layout_->micCount();
}

void LiveDevice::report(device::DeviceReport code, int32_t value) {
    // The device report code is passed on unchanged, by value, as a report code.
    mailbox_.post(reportEvent(static_cast<ReportCode>(code), value));
}

void LiveDevice::deviceStateChanged(device::DeviceState state) {
    // Ready stamps the up-time start and Disconnected clears it. Changed leaves it alone, so the
    // up time runs on across a change.
    if (state == device::DeviceState::Ready) {
        ready_since_.store(platform::steadyTicks());
    } else if (state == device::DeviceState::Disconnected) {
        ready_since_.store(0);
    }
    // The state travels as its number, which the static_asserts above tie to DeviceStateCode.
    mailbox_.post({SessionMessage::DeviceState, static_cast<int32_t>(state), 0});
}

void LiveDevice::audioDevicesChanged() {
    mailbox_.post(reportEvent(ReportCode::DeviceChange));
}

void LiveDevice::firmwareUpdateNeeded(int device, uint32_t version,
                                      device::FirmwareVerdict verdict) {
    // Offers go only to the observer, together with the image version the manager holds (none
    // without an image); the mailbox is not told.
    if (FirmwareObserver* observer = firmware_observer_.load()) {
        observer->firmwareOffered(device, version, verdict, manager_->firmware().imageVersion());
    }
}

void LiveDevice::firmwareStarted(int device, uint32_t from, uint32_t to) {
    // The mailbox gets the old version as its value; the target version reaches only the observer.
    mailbox_.post({SessionMessage::FirmwareStarted, device, static_cast<int64_t>(from)});
    if (FirmwareObserver* observer = firmware_observer_.load()) {
        observer->firmwareStarted(device, from, to);
    }
}

void LiveDevice::firmwareProgress(int device, int percent) {
    mailbox_.post({SessionMessage::FirmwareProgress, device, percent});
    if (FirmwareObserver* observer = firmware_observer_.load()) {
        observer->firmwareProgress(device, percent);
    }
}

void LiveDevice::firmwareFinished(bool ok) {
    // The value is kFirmwareUpdateOk on success and 1 otherwise.
    mailbox_.post(
        {SessionMessage::FirmwareFinished, 0, ok ? session_detail::kFirmwareUpdateOk : int64_t{1}});
    if (FirmwareObserver* observer = firmware_observer_.load()) {
        observer->firmwareFinished(ok);
    }
    // The devices run the new firmware only after a reset; requestRestart
    // only queues the restart on the connection's worker, which joins this
    // (control) thread once it has returned.
    firmware_restart_.store(true);
    manager_->requestRestart();
}

std::string LiveDevice::upTimeText() const {
    int64_t since = ready_since_.load();
    if (since == 0 && allThreadsRunning()) {
        // Every device runs, but no "ready" was kept: a reconnection whose
        // devices started one by one, or the old connection's late
        // "disconnected". The up time counts from now.
        const int64_t now = platform::steadyTicks();
        // If another thread stamped ready_since_ meanwhile, the exchange fails and that value is
        // used, so concurrent callers agree on one start.
        since = ready_since_.compare_exchange_strong(since, now) ? now : ready_since_.load();
    }
    if (since == 0) {
        return "-";
    }
    // Whole seconds since ready: 3725 s reads 1:02:05, and hours are not wrapped.
    const int64_t s = (platform::steadyTicks() - since) / platform::kTicksPerSecond;
    return formatText("%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

void LiveDevice::requestUsbReset() {
    // A second request while one is running is dropped.
    if (usb_reset_.exchange(true)) {
        return; // one at a time
    }
    // Whether to stream again is recorded before the restart stops the stream.
    resume_after_reset_.store(streamingRequested());
    log("USB reset requested\n");
    manager_->requestRestart();
}

void LiveDevice::restartFinished(bool ok) {
    // The exchange clears the flag, so only a reset requested here runs the resume and is counted
    // in usb_resets_.
    if (usb_reset_.exchange(false)) {
        // On the connection's worker, with no lock held: the stream that ran
        // before the reset runs again.
        if (ok && resume_after_reset_.load()) {
            // The reset counts as failed when streaming does not start again, and that outcome
            // also reaches arrayRestarted below.
            ok = manager_->startStreaming();
        }
        log("USB reset: %s\n", ok ? "OK" : "FAIL");
        usb_reset_ok_.store(ok);
        usb_resets_.fetch_add(1);
    }
    // Without a pending firmware restart the observer is not told.
    if (!firmware_restart_.exchange(false)) {
        return;
    }
    if (FirmwareObserver* observer = firmware_observer_.load()) {
        observer->arrayRestarted(ok);
    }
}

device::SceneSettings sourcesScene(const array::ArrayLayout& layout,
                                   std::vector<device::SceneSource> sources) {
    device::SceneSettings scene;
    scene.mics = layout.positions();
    scene.sources = std::move(sources);
    // Every scene built here uses this noise level.
    scene.noise_level = 0.002;
    return scene;
}

device::SceneSettings movingSourceScene(const array::ArrayLayout& layout, double distance_m) {
    device::SceneSource source;
    source.signal.kind = array::TestSignalKind::Noise;
    source.signal.level = kLiveSourceLevel;
    source.path.kind = device::SourcePath::Kind::Circle;
    source.path.start = {0.0, 0.0, distance_m};
    // The circle's radius is 0.3 of the distance, for example 0.6 m at 2 m.
    source.path.radius_m = 0.3 * distance_m;
    source.path.period_s = 8.0;
    return sourcesScene(layout, {source});
}

device::SceneSettings fixedSourceScene(const array::ArrayLayout& layout, double x_m, double y_m,
                                       double z_m) {
    device::SceneSource source;
    source.signal.kind = array::TestSignalKind::Noise;
    source.signal.level = kLiveSourceLevel;
    // The path kind is left at its default; only the start point is set.
    source.path.start = {x_m, y_m, z_m};
    return sourcesScene(layout, {source});
}

std::string receiveLossText(const device::ReceiveStats& stats) {
    return formatText("audio gaps: %llu blocks (%llu packets) filled with zeros, %llu blocks "
                      "dropped (sample ring full), %llu transfers dropped (receive FIFO full)",
                      static_cast<unsigned long long>(stats.join.blocks_filled),
                      static_cast<unsigned long long>(stats.join.packets_filled),
                      static_cast<unsigned long long>(stats.ring_dropped_blocks),
                      static_cast<unsigned long long>(stats.spilled_transfers));
}

} // namespace sonavirex::app
