/*
 * Builds and runs one live session: it borrows or opens a USB bus, picks the camera and the array,
 * and wires the device, the engine host, the recorder, the listening output and the session
 * controller together, with a sound-speed follower on top. The owner thread calls pump()
 * repeatedly; each call shows pending tips, feeds weather-based speed changes and arrived
 * configuration records, forwards port events to the controller and ticks it. Choice reasons
 * gathered while constructing wait in start_tips_ until the first pump. Teardown stops the
 * controller first, then detaches the recorder from the receive path, then shuts the device and,
 * if owned, the pool.
 */
#include "app/live/live_session.h"

#include "app/live/usb_device_list.h"
#include "device/libusb/libusb_transport.h"
#include "device/protocol/array_config_record.h"
#include "engine/pool/worker_pool.h"
#include "engine/settings/settings_rules.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "video/capture/v4l2_device_list.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

namespace sonavirex::app {

// Defaults: a 64-microphone layout, a base distance of 2 m and a moving-source scene placed at
// that distance.
LiveSessionOptions defaultLiveSessionOptions() {
    LiveSessionOptions options;
    options.layout = array::defaultLayoutForMicCount(64);
    options.settings.baseDistance_m = 2.0f;
    options.scene = movingSourceScene(*options.layout, options.settings.baseDistance_m);
    return options;
}

namespace {

const array::ArrayLayout& layoutOrDefault(const array::ArrayLayout* layout) {
    // A null layout falls back to the built-in 64-microphone layout.
    return layout != nullptr ? *layout : *array::defaultLayoutForMicCount(64);
}

// The tip display time of the start's device notes.
constexpr int kChoiceTipMs = 15000;

// The largest distance between two microphones: the baseline over which a
// change of the speed of sound moves the delays most.
double largestMicDistance(const array::ArrayLayout& layout) {
    // Checks every pair once, so 64 microphones give 64·63/2 = 2016 distances; an empty or
    // one-microphone layout gives 0.
    const std::vector<array::MicPosition> mics = layout.positions();
    double largest = 0.0;
    for (size_t i = 0; i < mics.size(); ++i) {
        for (size_t j = i + 1; j < mics.size(); ++j) {
            const double dx = mics[i].x - mics[j].x;
            const double dy = mics[i].y - mics[j].y;
            const double dz = mics[i].z - mics[j].z;
            largest = std::max(largest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
    return largest;
}

CameraChoice cameraFor(const LiveSessionOptions& options, std::vector<std::string>& tips) {
    const CameraRequest& request = options.camera_request;
    // Only Auto and Device requests look at real devices; any other kind is chosen from an empty
    // list. A list given in options.cameras replaces the enumeration.
    const bool look =
        request.kind == CameraRequest::Kind::Auto || request.kind == CameraRequest::Kind::Device;
    CameraChoice choice = chooseCamera(request, !look ? std::vector<video::VideoDeviceInfo>{}
                                                : options.cameras ? *options.cameras
                                                                  : video::enumerateVideoDevices());
    if (!choice.reason.empty()) {
        tips.push_back(choice.reason);
    }
    return choice;
}

} // namespace

// A bus passed in options is used but not owned; otherwise a libusb transport is created and kept
// in owned_bus_.
device::UsbTransport* LiveSession::openBus(const LiveSessionOptions& options) {
    if (options.usb_bus != nullptr) {
        return options.usb_bus;
    }
    if (options.array_request.kind == ArrayRequest::Kind::Emulated) {
        return nullptr; // asked for: nothing to look for, nothing to offer
    }
    owned_bus_ = device::LibusbTransport::create();
    return owned_bus_.get();
}

// Reads bus_, so the bus must already be set when this runs. Arrays are searched only when a bus
// exists and the request is not Emulated; the reason goes to start_tips_ for pump() to show.
ArrayChoice LiveSession::arrayFor(const LiveSessionOptions& options) {
    ArrayChoice choice =
        chooseArray(options.array_request,
                    bus_ != nullptr && options.array_request.kind != ArrayRequest::Kind::Emulated
                        ? findArrays(*bus_)
                        : std::vector<FoundArray>{});
    if (!choice.reason.empty()) {
        start_tips_.push_back(choice.reason);
    }
    log("Array choice (%s): %s\n", arrayRequestText(options.array_request).c_str(),
        choice.label().c_str());
    return choice;
}

LiveSession::LiveSession(const LiveSessionOptions& options, NotifierPort& notifier,
                         DialogsPort& dialogs, ClockPort* clock)
    : clock_(clock != nullptr ? clock : &steady_clock_), notifier_(notifier),
      bus_(openBus(options)), camera_(options.video_width, options.video_height, options.video_rate,
                                      cameraFor(options, start_tips_)),
      device_(port_mailbox_, ring_, &layoutOrDefault(options.layout), options.scene,
              arrayFor(options), bus_),
      host_(port_mailbox_, options.settings, device_.layout(), nullptr) {
    host_.setGpuChoice(options.gpu, options.gpu_selected);
    host_.setSourcesLabel(sourcesLabel());
    // The engine pool is process-wide: it is created only when none exists, and only then may this
    // session resize it and shut it down.
    if (!engine::enginePool().exists()) {
        owns_pool_ = engine::enginePool().create(engine::workerThreadCount(
            options.settings.maxThreads, int(std::thread::hardware_concurrency())));
    }
    host_.setPoolResizable(owns_pool_);
    recorder_ = std::make_unique<LiveRecorder>(options.recorder, port_mailbox_, device_.layout(),
                                               options.settings, camera_, host_);
    recorder_->setSourcesLabel(sourcesLabel(), device_.emulated() || camera_.choice().standIn());
    // The recorder receives both the engine's level blocks and the raw receive blocks; the
    // destructor detaches the tap before the recorder goes.
    host_.setLevelSink(recorder_.get());
    device_.manager().setRawAudioTap(recorder_.get());
    loadFirmwareImage(options.firmware_image);
    host_.setListeningOutputs(&listening_, nullptr);
    listening_.setRateSource([this] { return host_.sampleRate_hz(); });
    controller_ = std::make_unique<SessionController>(
        SessionPorts{&device_, &camera_, &host_, recorder_.get(), &reader_, &listening_, &browser_,
                     &notifier, &dialogs, clock_},
        ring_);
    // The follower is given the longest microphone baseline, the sample rate and the configured
    // speed of sound as its starting point.
    sound_speed_ = std::make_unique<SoundSpeedFollower>(largestMicDistance(device_.layout()),
                                                        double(options.settings.sampleRate_hz),
                                                        double(options.settings.soundSpeed_mps));
    sound_speed_->meteo().setAuto(options.meteo_auto);
    sound_speed_->meteo().setUserValues(options.meteo_user);
    meteo_units_ = options.meteo_units;
    // In automatic mode nothing is applied here; speeds then arrive through pump().
    if (!options.meteo_auto) {
        // The user's values count from the start.
        if (const auto speed = sound_speed_->reconsider()) {
            host_.changeSoundSpeed(float(*speed));
        }
    }
}

void LiveSession::listUsbDevices() {
    if (!service_) {
        service_ = std::make_unique<platform::SerialWorker>(
            platform::ThreadSpec{"SessionService", platform::ThreadRole::Normal, {}, {}});
    }
    // Runs on a serial worker made on the first call. Without a session bus a transport is opened
    // just for this listing and released when the task ends. usb_listings_ counts finished
    // listings, including those where USB was unavailable.
    service_->post([this] {
        std::unique_ptr<device::UsbTransport> opened;
        device::UsbTransport* bus = bus_;
        if (bus == nullptr) {
            opened = device::LibusbTransport::create();
            bus = opened.get();
        }
        if (bus == nullptr) {
            log("List USB: USB not available\n");
        } else {
            for (const std::string& line : usbDeviceReport(*bus)) {
                logRaw(line.c_str(), line.size());
            }
        }
        usb_listings_.fetch_add(1);
    });
}

void LiveSession::applyMeteoSettings(bool automatic, const device::MeteoValues& user) {
    sound_speed_->meteo().setAuto(automatic);
    sound_speed_->meteo().setUserValues(user);
    // Unlike pump(), which holds a new speed until the controller is idle, this applies a changed
    // speed to the host at once.
    if (const auto speed = sound_speed_->reconsider()) {
        host_.changeSoundSpeed(float(*speed));
    }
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
    // Both mailboxes get the same wakeup: the controller's gets a copy, the port mailbox the moved
    // original.
    port_mailbox_.setWakeup(std::move(wakeup));
}

void LiveSession::applyArrivedRecord() {
    const device::ControlDataParser& parser = device_.manager().parser();
    // A configuration record is applied once per connection: an invalid record clears
    // record_seen_, so the next valid one is read again.
    if (!parser.recordValid()) {
        record_seen_ = false; // the next connection reads it again
        return;
    }
    // While the controller is busy record_seen_ stays false, so a later pump retries.
    if (record_seen_ || controller_->busy()) {
        return;
    }
    std::array<uint8_t, device::kFlashRecordBytes> bytes{};
    if (!parser.copyValidRecord(bytes)) {
        return;
    }
    record_seen_ = true;
    ++records_applied_;
    config_record_ = bytes;
    const device::DecodedRecord decoded =
        device::decodeArrayConfigRecord(bytes, device_.channels());
    if (!decoded.record.geometry) {
        return; // none, or refused (logged): the built-in geometry stays
    }
    std::vector<array::MicPosition> positions = host_.positions();
    // The decoded geometry is applied to the host's current positions; only a nonzero change count
    // replaces them and rebuilds the engine, restarting real time if it was running.
    const int changed = device::applyRecordGeometry(*decoded.record.geometry, positions);
    log("Configuration record SN%03u Rev:%05X: %i coordinates changed\n",
        unsigned(decoded.record.serial_number), unsigned(decoded.record.revision), changed);
    if (changed == 0) {
        return;
    }
    ++geometry_changes_;
    host_.setPositions(std::move(positions));
    if (host_.exists()) {
        // The rebuild happens only when an engine exists; otherwise the new positions simply wait
        // in the host.
        controller_->rebuildEngine(controller_->realTimeRunning() ? kRebuildThenStartRealTime
                                                                  : kRebuildOnly);
    }
}

std::string LiveSession::meteoText() const {
    return sound_speed_->statusText(meteo_units_);
}

std::string LiveSession::sourcesLabel() const {
    return app::sourcesLabel(device_.choice(), camera_.choice());
}

void LiveSession::pump() {
    // Tips gathered during construction or by choices are shown once and then dropped.
    for (const std::string& text : start_tips_) {
        notifier_.tip(TipSlot::Device, TipIcon::Warning, text, kChoiceTipMs);
    }
    start_tips_.clear();
    if (device_.takeArrayOffer()) {
        notifier_.tip(TipSlot::Device, TipIcon::Information, arrayOfferText(), kChoiceTipMs);
    }
    // A changed speed waits in pending_speed_; a later one replaces one not yet applied.
    if (const auto speed = sound_speed_->update(device_.manager().telemetry())) {
        pending_speed_ = speed;
    }
    applyArrivedRecord();
    // The engine host takes a new speed only between transitions.
    if (pending_speed_ && !controller_->busy()) {
        host_.changeSoundSpeed(float(*pending_speed_));
        pending_speed_.reset();
    }
    // Events posted by the ports go to the controller before it ticks, so the tick sees them.
    for (const SessionEvent& event : port_mailbox_.drain()) {
        controller_->post(event);
    }
    controller_->tick();
}

bool LiveSession::closeAndWait(std::chrono::milliseconds limit) {
    // Real time: the session clock may be one that only a test moves.
    constexpr auto kPumpInterval = std::chrono::milliseconds(5);
    // The deadline uses the steady clock, not clock_, so it expires even under a test clock. A
    // 1000 ms limit allows at most about 200 pumps at 5 ms intervals.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // pump() runs at least once after the request, even with a zero limit.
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

void LiveSession::loadFirmwareImage(const std::string& path) {
    if (path.empty()) {
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // Only a file that could not be read and gave no bytes is refused here; any other case goes to
    // setFirmwareImage, which can refuse it and fill error.
    std::string error = in || !image.empty() ? std::string() : "cannot be read";
    if (error.empty() && device_.setFirmwareImage(std::move(image), error)) {
        log("Firmware image %s offered to the array\n", path.c_str());
        return;
    }
    log("Firmware image %s refused: %s\n", path.c_str(), error.c_str());
}

} // namespace sonavirex::app
