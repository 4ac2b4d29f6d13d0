/*
 * Connects the engine's listening samples to a player that plays them through the sink. The engine
 * thread appends samples to ring_, and the player runs only while both streaming_ and speaker_on_
 * are set. start() and setSpeakerOn(true) each check the other flag, so whichever comes second
 * starts the player. Each start reads the engine rate and the time factor again.
 */
#include "app/live/sound_listening.h"

#include "audio/output/player_format.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::app {

SoundListening::SoundListening(audio::PulseClient& client)
    : client_(client), sink_(client),
      player_("!!none!!", sink_, &ring_, audio::PlayerMode::Listening) {
    // This report only logs; setReport() replaces it with one that logs and then forwards.
    player_.setReport([](audio::PlayerState state) {
        log("Listening player: %s\n", audio::playerStateName(state));
    });
}

SoundListening::~SoundListening() {
    // Stops the player while ring_ and sink_, which it was given, still exist; they are declared
    // before it and so are destroyed after it.
    player_.stopWithin();
}

void SoundListening::listeningSamples(const int32_t* samples, int count) {
    ring_.append(samples, count);
}

void SoundListening::setReport(std::function<void(audio::PlayerState)> report) {
    player_.setReport([report = std::move(report)](audio::PlayerState state) {
        log("Listening player: %s\n", audio::playerStateName(state));
        if (report) {
            report(state);
        }
    });
}

void SoundListening::setRateSource(std::function<int()> engine_rate_hz) {
    engine_rate_hz_ = std::move(engine_rate_hz);
}

void SoundListening::setTimeFactor(double factor) {
    // A factor is kept only when it gives a positive rate at 48000 Hz; otherwise the previous
    // factor stays.
    if (audio::listeningRate(48000, factor) > 0) {
        time_factor_.store(factor);
    }
}

void SoundListening::setDevice(const std::string& device) {
    player_.setDevice(device);
}

void SoundListening::startPlayer() {
    // With no rate source, or a rate of zero or less, 48000 Hz is used.
    const int fs = engine_rate_hz_ ? engine_rate_hz_() : 48000;
    player_.setRate(audio::listeningRate(fs > 0 ? fs : 48000, time_factor_.load()));
    ring_.requestEmpty();
    player_.start();
}

void SoundListening::start() {
    streaming_.store(true);
    if (speaker_on_.load()) {
        startPlayer();
    }
}

void SoundListening::stop() {
    streaming_.store(false);
    player_.stopWithin();
}

void SoundListening::setSpeakerOn(bool on) {
    speaker_on_.store(on);
    if (on) {
        if (streaming_.load()) {
            startPlayer();
        }
        return;
    }
    // Turning the speaker off leaves streaming_ as it is, so turning it on again restarts the
    // player while the stream still runs.
    player_.pause();
    ring_.requestEmpty();
    player_.stop();
}

} // namespace sonavirex::app
