#include "app/live/live_device.h"

#include "app/session/format_text.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::app {

// Device states travel to the controller by their codes.
static_assert(int(device::DeviceState::Changed) == int(DeviceStateCode::Changed));
static_assert(int(device::DeviceState::Ready) == int(DeviceStateCode::Ready));
static_assert(int(device::DeviceState::Disconnected) == int(DeviceStateCode::Disconnected));

LiveDevice::LiveDevice(EventMailbox& mailbox, array::SampleRing& ring,
                       const array::ArrayLayout* layout, const device::SceneSettings& scene)
    : mailbox_(mailbox), layout_(layout != nullptr ? layout : array::defaultLayoutForMicCount(64)) {
    device::EmulatorConfig config;
    config.layout = layout_;
    config.paced = true;
    emulator_ = std::make_unique<device::EmulatedArray>(config);
    auto signal = std::make_shared<device::SceneSignal>(scene);
    emulator_->setSignal(signal);
    device::DeviceManagerConfig manager_config;
    manager_config.layout = layout_;
    manager_ = std::make_unique<device::DeviceManager>(
        *emulator_, ring, static_cast<device::DeviceEvents*>(this), manager_config);
    log("Emulated array %s stands in for the acoustic camera\n",
        std::string(layout_->name).c_str());
}

LiveDevice::~LiveDevice() {
    manager_->shutdown();
}

bool LiveDevice::initialise() {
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
    mailbox_.post(reportEvent(static_cast<ReportCode>(code), value));
}

void LiveDevice::deviceStateChanged(device::DeviceState state) {
    mailbox_.post({SessionMessage::DeviceState, static_cast<int32_t>(state), 0});
}

void LiveDevice::audioDevicesChanged() {
    mailbox_.post(reportEvent(ReportCode::DeviceChange));
}

device::SceneSettings sourcesScene(const array::ArrayLayout& layout,
                                   std::vector<device::SceneSource> sources) {
    device::SceneSettings scene;
    scene.mics = layout.positions();
    scene.sources = std::move(sources);
    scene.noise_level = 0.002;
    return scene;
}

device::SceneSettings movingSourceScene(const array::ArrayLayout& layout, double distance_m) {
    device::SceneSource source;
    source.signal.kind = array::TestSignalKind::Noise;
    source.signal.level = kLiveSourceLevel;
    source.path.kind = device::SourcePath::Kind::Circle;
    source.path.start = {0.0, 0.0, distance_m};
    source.path.radius_m = 0.3 * distance_m;
    source.path.period_s = 8.0;
    return sourcesScene(layout, {source});
}

device::SceneSettings fixedSourceScene(const array::ArrayLayout& layout, double x_m, double y_m,
                                       double z_m) {
    device::SceneSource source;
    source.signal.kind = array::TestSignalKind::Noise;
    source.signal.level = kLiveSourceLevel;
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
