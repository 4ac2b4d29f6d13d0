#pragma once

// The listening output of a live session: the engine's listening samples go
// into the listening ring, and the player sends them to the sound server
// while the stream runs and the speaker is on. The session controller
// starts and stops it with the stream (on its worker); the speaker button,
// the device choice and the time factor come from the window or the tool
// (any thread, never waiting). With no sound server the player closes at
// once, the state says so and tipText() tells the user why.

#include "app/session/session_ports.h"
#include "audio/output/listening_player.h"
#include "audio/output/pcm_ring.h"
#include "audio/pulse/pulse_client.h"
#include "audio/pulse/pulse_sink.h"
#include "engine/listening/listening_sink.h"

#include <atomic>
#include <functional>
#include <string>

namespace sonavirex::app {

class SoundListening final : public ListeningPort, public engine::ListeningSink {
public:
    explicit SoundListening(audio::PulseClient& client);
    ~SoundListening() override;

    // Engine thread.
    void listeningSamples(const int32_t* samples, int count) override;

    // Controller's worker: the stream started or stopped.
    void start() override;
    void stop() override;

    // Any thread, never waiting.
    void setSpeakerOn(bool on);
    bool speakerOn() const { return speaker_on_.load(); }
    void setDevice(const std::string& device);
    // The engine's rate (read at every start) and the playback time factor.
    void setRateSource(std::function<int()> engine_rate_hz);
    void setTimeFactor(double factor);
    // Called with every state change of the player (on the changing
    // thread; must only post).
    void setReport(std::function<void(audio::PlayerState)> report);

    bool playing() const { return player_.isPlaying(); }
    audio::PlayerState state() const { return player_.state(); }
    std::string openedDevice() const { return player_.openedDevice(); }
    int rate() const { return player_.rate(); }
    std::string tipText() const { return client_.tipText(); }
    audio::PcmRing& ring() { return ring_; }

private:
    void startPlayer();

    audio::PulseClient& client_;
    audio::PulseSink sink_;
    audio::PcmRing ring_;
    audio::ListeningPlayer player_;
    std::function<int()> engine_rate_hz_;
    std::atomic<double> time_factor_{1.0};
    std::atomic<bool> speaker_on_{false};
    std::atomic<bool> streaming_{false};
};

} // namespace sonavirex::app
