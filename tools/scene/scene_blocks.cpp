/*
 * Turns a scene description into fixed-size blocks of multichannel samples. The constructor copies
 * the mics, the sources (each at a fixed position) and the noise settings into a scene renderer
 * and prepares it for the sample rate and channel count. next() asks the renderer for hop frames
 * from a running frame counter. One buffer of channels times hop values is reused, so every
 * returned block refers to the same storage.
 */
#include "tools/scene/scene_blocks.h"

#include "device/emulator/scene_signal.h"

namespace sonavirex::scene {

array::TestSignal noiseSignal(uint64_t seed, double level) {
    array::TestSignal signal;
    signal.kind = array::TestSignalKind::Noise;
    signal.level = level;
    signal.seed = seed;
    return signal;
}

SceneBlocks::SceneBlocks(const SceneDescription& description, int hop)
    : channels_(static_cast<int>(description.mics.size())), hop_(hop) {
    device::SceneSettings settings;
    settings.mics = description.mics;
    settings.speed_of_sound = description.soundSpeed_mps;
    settings.attenuation = description.attenuation;
    settings.noise_level = description.noiseLevel;
    settings.seed = description.seed;
    for (const PointSource& source : description.sources) {
        device::SceneSource s;
        s.signal = source.signal;
        s.path.kind = device::SourcePath::Kind::Fixed;
        s.path.start = source.position;
        settings.sources.push_back(s);
    }
    signal_ = std::make_unique<device::SceneSignal>(std::move(settings));
    signal_->prepare(description.sampleRate_hz, channels_);
    // A negative hop gives an empty buffer instead of a huge size from casting the negative value.
    samples_.assign(size_t(channels_) * size_t(hop_ > 0 ? hop_ : 0), 0);
}

SceneBlocks::~SceneBlocks() = default;

bool SceneBlocks::ok() const {
    return signal_->ok();
}

engine::SampleBlock SceneBlocks::next() {
    signal_->render(next_frame_, hop_, samples_.data());
    // The counter advances by hop, so the next call renders the frames right after these.
    next_frame_ += uint64_t(hop_);
    // 24-bit values into the top bits; a left shift of a negative value is
    // done on the unsigned pattern.
    for (int32_t& v : samples_) {
        // The shift by 8 puts the 24-bit value into bits 8 to 31; e.g. 1 becomes 256, and -1 (all
        // bits set) becomes 0xFFFFFF00, which is -256.
        v = static_cast<int32_t>(static_cast<uint32_t>(v) << 8);
    }
    return engine::SampleBlock{samples_, channels_};
}

} // namespace sonavirex::scene
