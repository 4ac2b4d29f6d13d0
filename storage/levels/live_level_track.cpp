/*
 * Turns microphone 0's samples into levels for the live track: each feed method has its own
 * accumulator, and both push finished levels into the same recorder_.
 */
#include "storage/levels/live_level_track.h"

#include "storage/levels/level_track_format.h"

namespace sonavirex::storage {

bool LiveLevelTrack::start(const std::string& path, int sampleRate_hz, int32_t micArrayId) {
    stop();
    const uint32_t blockLength = levelBlockLength(sampleRate_hz);
    // Both accumulators share one block length; 1.0 / 2^31 brings application samples to full
    // scale 1.0.
    scaled_.configure(blockLength, 1.0);
    application_.configure(blockLength, 1.0 / 2147483648.0);
    const bool opened = recorder_.open(path, blockLength, static_cast<uint32_t>(sampleRate_hz),
                                       static_cast<uint32_t>(micArrayId));
    // A rate of zero or less gives block length 0, so the track stays inactive even when the
    // recorder opened.
    active_ = opened && blockLength > 0;
    return active_;
}

void LiveLevelTrack::addSamples(const float* samples, size_t count) {
    if (active_.load()) {
        scaled_.add(samples, count, [this](float level) { recorder_.push(level); });
    }
}

void LiveLevelTrack::addApplicationSamples(const float* samples, size_t count) {
    if (active_.load()) {
        application_.add(samples, count, [this](float level) { recorder_.push(level); });
    }
}

bool LiveLevelTrack::stop() {
    // Cleared before closing, so the feed methods no longer push levels.
    active_ = false;
    if (!recorder_.isOpen()) {
        return false;
    }
    recorder_.closeAndDelete();
    // The result is the recorder's error state after closing.
    return recorder_.error() == 0;
}

} // namespace sonavirex::storage
