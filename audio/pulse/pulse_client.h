#pragma once

// One connection to the sound server (PulseAudio, or PipeWire's pulse
// server) over libpulse's threaded main loop: the device lists, the
// mixer (volume 0..65535 and mute of outputs and inputs), device-change
// events, and the context on which PulseSink and PulseSource open their
// streams. Every wait on the server is bounded; with no server the client
// says so once in the log and in tipText(), and every call fails quietly.
//
// Any thread; the change handler runs on the main loop's thread and must
// only post.

#include "audio/pulse/sound_devices.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_stream;

namespace sonavirex::audio {

class PulseClient {
public:
    static constexpr std::chrono::milliseconds kConnectLimit{2000};
    static constexpr std::chrono::milliseconds kCallLimit{2000};

    explicit PulseClient(std::string application = "Sonavirex");
    ~PulseClient();
    PulseClient(const PulseClient&) = delete;
    PulseClient& operator=(const PulseClient&) = delete;

    // Connects when not connected (again after the server went away).
    bool connect();
    bool connected();
    void disconnect();
    // Why the last connect failed, worded for the user ("" when connected).
    std::string tipText() const;

    std::vector<SoundDevice> devices(SoundFlow flow);
    std::string defaultDevice(SoundFlow flow);

    // device "" means the server's default. Each returns the value in
    // effect afterwards, or nothing when the device or the server is not
    // there.
    std::optional<int> setVolume(SoundFlow flow, const std::string& device, int value);
    std::optional<int> volume(SoundFlow flow, const std::string& device);
    std::optional<bool> setMute(SoundFlow flow, const std::string& device, bool mute);
    std::optional<bool> mute(SoundFlow flow, const std::string& device);

    // Called (on the main loop's thread) when a device comes or goes or the
    // default changes, and when the server goes away.
    void setChangeHandler(std::function<void()> handler);

    // For the streams: the loop (lock it around every call on the context)
    // and the context, null when not connected.
    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }
    // Lets an operation finish within the limit (cancelled otherwise) and
    // unreferences it. Called without the loop's lock.
    bool finish(pa_operation* operation, std::chrono::milliseconds limit = kCallLimit);
    // Streams open on the context: a lost connection is only replaced once
    // they are all closed.
    void attachStream() { streams_.fetch_add(1); }
    void detachStream() { streams_.fetch_sub(1); }

    // The steps a sink and a source share, called without the loop's lock.
    // Waits (bounded) until a connecting stream is ready; false with the
    // server's reason when it failed or did not get ready in time.
    bool waitStreamReady(pa_stream* stream, std::string& why);
    // The stream and the connection are both still good; false with the
    // server's reason.
    bool streamAlive(pa_stream* stream, std::string& why);
    // Disconnects and releases a stream whose callbacks are already cleared.
    void releaseStream(pa_stream* stream);

private:
    struct DeviceInfo;
    bool deviceInfo(SoundFlow flow, const std::string& device, DeviceInfo& info);
    void onChange();
    static void contextStateThunk(pa_context* context, void* self);

    const std::string application_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::mutex connect_lock_;
    mutable std::mutex text_lock_;
    std::string tip_; // guarded by text_lock_
    bool told_ = false;
    std::atomic<int> streams_{0};
    std::mutex handler_lock_;
    std::function<void()> handler_; // guarded by handler_lock_
};

// Scaling between the sliders' 0..65535 and the server's volume
// (PA_VOLUME_NORM = 100 %): rounded up there, truncated back, so every
// value survives the round trip.
uint32_t serverVolumeFromMixer(int value);
int mixerVolumeFromServer(uint32_t volume);

} // namespace sonavirex::audio
