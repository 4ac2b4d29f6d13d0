/*
 * Implements the sound server connection. connect() builds a threaded main loop and a context and
 * waits, bounded, for the context to be ready. Each later query follows the same steps: lock the
 * loop, issue a libpulse operation whose callback fills a local struct, unlock, then hand the
 * operation to finish() for a bounded wait. The volume and mute setters return a fresh read of the
 * device rather than the requested value. The stream helpers use the same loop and context, and a
 * count of open streams keeps connect() from replacing a loop that streams still use.
 */
#include "audio/pulse/pulse_client.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <algorithm>
#include <cmath>
#include <pulse/pulseaudio.h>

namespace sonavirex::audio {

// The value is clamped first, so out-of-range slider values map to 0 or to PA_VOLUME_NORM. With
// the 0..65535 range and PA_VOLUME_NORM of 65536: 1 gives ceil(1.0000153) = 2, and reading back
// gives 2*65535/65536 = 1.99997, which truncates to 1.
uint32_t serverVolumeFromMixer(int value) {
    value = std::clamp(value, 0, kMaxMixerVolume);
    // Rounded up, so that the truncated read-back gives the same value.
    return uint32_t(std::ceil(double(value) * double(PA_VOLUME_NORM) / kMaxMixerVolume));
}

int mixerVolumeFromServer(uint32_t volume) {
    // The int conversion truncates. The cap maps a device boosted above 100 % to full scale:
    // 131072 (200 %) gives 131070, which becomes 65535.
    const double v = double(volume) * kMaxMixerVolume / double(PA_VOLUME_NORM);
    return int(std::min<double>(v, kMaxMixerVolume));
}

// Filled by the info-by-name callbacks. found stays false when the server reports no such device,
// and volume holds the loudest channel's level.
struct PulseClient::DeviceInfo {
    bool found = false;
    int channels = 0;
    uint32_t volume = 0;
    bool mute = false;
};

namespace {

// Returns a pointer into device, so the caller's string must outlive the libpulse call that uses
// it. An empty name becomes the server's alias for the default sink or source.
const char* serverName(SoundFlow flow, const std::string& device) {
    if (!device.empty()) {
        return device.c_str();
    }
    return flow == SoundFlow::Output ? "@DEFAULT_SINK@" : "@DEFAULT_SOURCE@";
}

// Passed as userdata to the list callbacks, which run on the loop's thread while the caller waits
// in finish().
struct DeviceList {
    std::vector<SoundDevice> devices;
};

// Entries without a name, and any past kMaxSoundDevices, are dropped without notice. Name and
// description are cut to kMaxSoundDeviceName characters, and a missing description falls back to
// the name.
void addDevice(DeviceList& list, const char* name, const char* description, bool monitor) {
    if (name == nullptr || int(list.devices.size()) >= kMaxSoundDevices) {
        return;
    }
    SoundDevice d;
    d.name = std::string(name).substr(0, kMaxSoundDeviceName);
    d.description =
        std::string(description != nullptr ? description : name).substr(0, kMaxSoundDeviceName);
    d.is_monitor = monitor;
    list.devices.push_back(std::move(d));
}

// libpulse calls this once per sink, then once more with eol set at the end or on error; only real
// entries are added.
void sinkListEntry(pa_context*, const pa_sink_info* info, int eol, void* user) {
    if (eol == 0 && info != nullptr) {
        addDevice(*static_cast<DeviceList*>(user), info->name, info->description, false);
    }
}

void sourceListEntry(pa_context*, const pa_source_info* info, int eol, void* user) {
    if (eol == 0 && info != nullptr) {
        // A source counts as a monitor when it is the monitor of some sink.
        addDevice(*static_cast<DeviceList*>(user), info->name, info->description,
                  info->monitor_of_sink != PA_INVALID_INDEX);
    }
}

struct Defaults {
    std::string sink;
    std::string source;
};

// Null default names become empty strings, so with no default on the server no device matches as
// default.
void serverInfo(pa_context*, const pa_server_info* info, void* user) {
    if (info != nullptr) {
        auto* d = static_cast<Defaults*>(user);
        d->sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
        d->source = info->default_source_name != nullptr ? info->default_source_name : "";
    }
}

// Callers start the flag at 0, so a call that times out or is cancelled before this runs reads as
// a failure.
void successFlag(pa_context*, int success, void* user) {
    *static_cast<int*>(user) = success;
}

} // namespace

PulseClient::PulseClient(std::string application) : application_(std::move(application)) {}

PulseClient::~PulseClient() {
    disconnect();
}

// Only failure or termination reach the change handler, so the owner learns that the server went
// away; the connecting and ready transitions are ignored.
void PulseClient::contextStateThunk(pa_context* context, void* self) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        static_cast<PulseClient*>(self)->onChange();
    }
}

// Runs on the loop's thread with handler_lock_ held, so setChangeHandler waits until a running
// handler has returned.
void PulseClient::onChange() {
    std::lock_guard lock(handler_lock_);
    if (handler_) {
        handler_();
    }
}

void PulseClient::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(handler_lock_);
    handler_ = std::move(handler);
}

// Reads the state under the loop's lock; a context that is still connecting, or that failed,
// counts as not connected.
bool PulseClient::connected() {
    if (loop_ == nullptr || context_ == nullptr) {
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(loop_);
    return ready;
}

bool PulseClient::connect() {
    // Serialises concurrent connects, so only one thread tears down and rebuilds the loop.
    std::lock_guard guard(connect_lock_);
    if (connected()) {
        return true;
    }
    if (streams_.load() > 0) {
        return false; // the old streams still use the old loop
    }
    // Drops a failed or terminated context and its loop before new ones are built.
    disconnect();
    loop_ = pa_threaded_mainloop_new();
    // The loop's thread must already run before the context connects, since state callbacks and
    // the polling below depend on it dispatching events.
    if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
        log("Sound: the client's main loop could not start\n");
        if (loop_ != nullptr) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
        }
        return false;
    }
    // The context is created and its callbacks are set under the lock, because the loop's thread
    // is already running.
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), application_.c_str());
    int started = -1;
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, &PulseClient::contextStateThunk, this);
        pa_context_set_subscribe_callback(
            context_,
            [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* self) {
                const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
                // Volume changes arrive as "change" events; only a device
                // that comes or goes, or a new default, changes the lists.
                if (facility == PA_SUBSCRIPTION_EVENT_SERVER ||
                    kind != PA_SUBSCRIPTION_EVENT_CHANGE) {
                    static_cast<PulseClient*>(self)->onChange();
                }
            },
            this);
        // NOAUTOSPAWN keeps libpulse from starting a server when none runs. A negative return
        // skips the wait, and the connect fails below.
        started = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    }
    pa_threaded_mainloop_unlock(loop_);
    // Starts as FAILED, so a connect that never started is handled as a failure.
    pa_context_state_t state = PA_CONTEXT_FAILED;
    if (started >= 0) {
        // Stops at READY, at any terminal state, or after kConnectLimit. On a timeout state keeps
        // a connecting value, which also fails the check below.
        platform::pollUntil(
            [&] {
                pa_threaded_mainloop_lock(loop_);
                state = pa_context_get_state(context_);
                pa_threaded_mainloop_unlock(loop_);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            },
            kConnectLimit);
    }
    if (state != PA_CONTEXT_READY) {
        // "no answer" remains only when no context could be made.
        std::string reason = "no answer";
        if (context_ != nullptr) {
            pa_threaded_mainloop_lock(loop_);
            reason = pa_strerror(pa_context_errno(context_));
            pa_threaded_mainloop_unlock(loop_);
        }
        {
            std::lock_guard lock(text_lock_);
            tip_ = "No sound server found (" + reason +
                   "): the program runs on without listening. Start PulseAudio or PipeWire "
                   "to hear the array.";
        }
        // told_ limits the log line to one per run of failures, while tip_ is rewritten on every
        // failed attempt.
        if (!told_) {
            log("Sound: no sound server (%s); listening is off\n", reason.c_str());
            told_ = true;
        }
        // Leaves loop_ and context_ null, so connected() is false and later calls fail without
        // touching libpulse.
        disconnect();
        return false;
    }
    told_ = false;
    {
        std::lock_guard lock(text_lock_);
        tip_.clear();
    }
    pa_threaded_mainloop_lock(loop_);
    // The subscription is not waited for: its operation is unreferenced at once, and events arrive
    // later through the subscribe callback set above.
    pa_operation* op = pa_context_subscribe(context_,
                                            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK |
                                                                   PA_SUBSCRIPTION_MASK_SOURCE |
                                                                   PA_SUBSCRIPTION_MASK_SERVER),
                                            nullptr, nullptr);
    if (op != nullptr) {
        pa_operation_unref(op);
    }
    const char* server = pa_context_get_server(context_);
    pa_threaded_mainloop_unlock(loop_);
    log("Sound: connected to the sound server at %s\n", server != nullptr ? server : "?");
    return true;
}

// Returns at once when there is no loop. Callbacks are cleared before disconnecting, so teardown
// cannot reach onChange. The lock is released before the stop, because pa_threaded_mainloop_stop
// must not be called with the loop locked.
void PulseClient::disconnect() {
    if (loop_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    if (context_ != nullptr) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

std::string PulseClient::tipText() const {
    std::lock_guard lock(text_lock_);
    return tip_;
}

// A null operation means the request could not be issued, and it counts as a failure. After the
// limit, a still-running operation is cancelled so its callback no longer fires, and the operation
// is unreferenced in every case. Callers therefore never unreference it themselves, and only the
// DONE state returns true.
bool PulseClient::finish(pa_operation* operation, std::chrono::milliseconds limit) {
    if (operation == nullptr) {
        return false;
    }
    pa_operation_state_t state = PA_OPERATION_RUNNING;
    platform::pollUntil(
        [&] {
            pa_threaded_mainloop_lock(loop_);
            state = pa_operation_get_state(operation);
            pa_threaded_mainloop_unlock(loop_);
            return state != PA_OPERATION_RUNNING;
        },
        limit);
    pa_threaded_mainloop_lock(loop_);
    if (state == PA_OPERATION_RUNNING) {
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(loop_);
    if (state != PA_OPERATION_DONE) {
        log("Sound: a call on the sound server %s\n",
            state == PA_OPERATION_RUNNING ? "timed out" : "was cancelled");
        return false;
    }
    return true;
}

// Makes two round trips: the list, then the server info to mark the default. A failed list gives
// an empty vector, while a failed server-info call only leaves every is_default false. list and
// defaults can be locals because finish() cancels anything unfinished before returning.
std::vector<SoundDevice> PulseClient::devices(SoundFlow flow) {
    DeviceList list;
    Defaults defaults;
    if (!connect()) {
        return {};
    }
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op = flow == SoundFlow::Output
                           ? pa_context_get_sink_info_list(context_, sinkListEntry, &list)
                           : pa_context_get_source_info_list(context_, sourceListEntry, &list);
    pa_threaded_mainloop_unlock(loop_);
    if (!finish(op)) {
        return {};
    }
    pa_threaded_mainloop_lock(loop_);
    op = pa_context_get_server_info(context_, serverInfo, &defaults);
    pa_threaded_mainloop_unlock(loop_);
    finish(op);
    const std::string& def = flow == SoundFlow::Output ? defaults.sink : defaults.source;
    for (SoundDevice& d : list.devices) {
        d.is_default = d.name == def;
    }
    return list.devices;
}

// Gives "" when not connected or when the server-info call fails or times out.
std::string PulseClient::defaultDevice(SoundFlow flow) {
    Defaults defaults;
    if (!connect()) {
        return "";
    }
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op = pa_context_get_server_info(context_, serverInfo, &defaults);
    pa_threaded_mainloop_unlock(loop_);
    finish(op);
    return flow == SoundFlow::Output ? defaults.sink : defaults.source;
}

// info is reset first, so a failed or timed-out lookup returns found false with zeroed fields. The
// lookup by name also accepts the default aliases from serverName.
bool PulseClient::deviceInfo(SoundFlow flow, const std::string& device, DeviceInfo& info) {
    info = DeviceInfo{};
    if (!connect()) {
        return false;
    }
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op = nullptr;
    if (flow == SoundFlow::Output) {
        op = pa_context_get_sink_info_by_name(
            context_, serverName(flow, device),
            [](pa_context*, const pa_sink_info* i, int eol, void* user) {
                if (eol == 0 && i != nullptr) {
                    auto* d = static_cast<DeviceInfo*>(user);
                    d->found = true;
                    d->channels = i->volume.channels;
                    d->volume = pa_cvolume_max(&i->volume);
                    d->mute = i->mute != 0;
                }
            },
            &info);
    } else {
        op = pa_context_get_source_info_by_name(
            context_, serverName(flow, device),
            [](pa_context*, const pa_source_info* i, int eol, void* user) {
                if (eol == 0 && i != nullptr) {
                    auto* d = static_cast<DeviceInfo*>(user);
                    d->found = true;
                    d->channels = i->volume.channels;
                    d->volume = pa_cvolume_max(&i->volume);
                    d->mute = i->mute != 0;
                }
            },
            &info);
    }
    pa_threaded_mainloop_unlock(loop_);
    finish(op);
    return info.found;
}

// Reads the device first for its channel count and sets every channel to the same level, using at
// least one channel. A refused call is only logged. The result is the read-back, so a level the
// server changed or refused shows as it really is.
std::optional<int> PulseClient::setVolume(SoundFlow flow, const std::string& device, int value) {
    DeviceInfo info;
    if (!deviceInfo(flow, device, info)) {
        return std::nullopt;
    }
    pa_cvolume volume;
    pa_cvolume_set(&volume, unsigned(std::max(info.channels, 1)), serverVolumeFromMixer(value));
    int success = 0;
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op =
        flow == SoundFlow::Output
            ? pa_context_set_sink_volume_by_name(context_, serverName(flow, device), &volume,
                                                 successFlag, &success)
            : pa_context_set_source_volume_by_name(context_, serverName(flow, device), &volume,
                                                   successFlag, &success);
    pa_threaded_mainloop_unlock(loop_);
    finish(op);
    if (success == 0) {
        log("Sound: the volume of '%s' could not be set\n", serverName(flow, device));
    }
    return this->volume(flow, device);
}

std::optional<int> PulseClient::volume(SoundFlow flow, const std::string& device) {
    DeviceInfo info;
    if (!deviceInfo(flow, device, info)) {
        return std::nullopt;
    }
    return mixerVolumeFromServer(info.volume);
}

// Unlike setVolume this does not look the device up first; a missing device shows up as nothing
// from the read-back.
std::optional<bool> PulseClient::setMute(SoundFlow flow, const std::string& device, bool mute) {
    if (!connect()) {
        return std::nullopt;
    }
    int success = 0;
    pa_threaded_mainloop_lock(loop_);
    pa_operation* op =
        flow == SoundFlow::Output
            ? pa_context_set_sink_mute_by_name(context_, serverName(flow, device), mute ? 1 : 0,
                                               successFlag, &success)
            : pa_context_set_source_mute_by_name(context_, serverName(flow, device), mute ? 1 : 0,
                                                 successFlag, &success);
    pa_threaded_mainloop_unlock(loop_);
    finish(op);
    return this->mute(flow, device);
}

std::optional<bool> PulseClient::mute(SoundFlow flow, const std::string& device) {
    DeviceInfo info;
    if (!deviceInfo(flow, device, info)) {
        return std::nullopt;
    }
    return info.mute;
}

// state starts as FAILED. A stream still connecting when kConnectLimit passes also fails, and why
// takes the context's last error.
bool PulseClient::waitStreamReady(pa_stream* stream, std::string& why) {
    pa_stream_state_t state = PA_STREAM_FAILED;
    platform::pollUntil(
        [&] {
            pa_threaded_mainloop_lock(loop_);
            state = pa_stream_get_state(stream);
            pa_threaded_mainloop_unlock(loop_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        kConnectLimit);
    if (state == PA_STREAM_READY) {
        return true;
    }
    pa_threaded_mainloop_lock(loop_);
    why = pa_strerror(pa_context_errno(context_));
    pa_threaded_mainloop_unlock(loop_);
    return false;
}

// Both the stream and its context must be READY, because a failed context takes its streams down
// with it.
bool PulseClient::streamAlive(pa_stream* stream, std::string& why) {
    pa_threaded_mainloop_lock(loop_);
    const bool good = pa_stream_get_state(stream) == PA_STREAM_READY &&
                      pa_context_get_state(context_) == PA_CONTEXT_READY;
    if (!good) {
        why = pa_strerror(pa_context_errno(context_));
    }
    pa_threaded_mainloop_unlock(loop_);
    return good;
}

// Only a ready stream is disconnected; any other is just unreferenced. detachStream() runs after
// the lock is released and lowers the count that lets connect() replace the loop.
void PulseClient::releaseStream(pa_stream* stream) {
    pa_threaded_mainloop_lock(loop_);
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
    pa_threaded_mainloop_unlock(loop_);
    detachStream();
}

} // namespace sonavirex::audio
