#pragma once

// The sounds the simulator dialog offers, made here rather than recorded:
// tones at fixed frequencies, noises, harmonic and machine-like spectra and a
// short speech-like burst, at 48 kHz. The build writes them as ".SOUND"
// files beside the program (sonavirex-make-sounds).

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::audio {

inline constexpr int kSimulatorSoundRate = 48000;
inline constexpr double kSimulatorSoundSeconds = 8.0;

// The 20 names in the order of the dialog's lists.
const std::vector<std::string>& simulatorSoundNames();

// The samples of a named sound; empty for an unknown name.
std::vector<int16_t> simulatorSound(const std::string& name, int rate_hz = kSimulatorSoundRate,
                                    double seconds = kSimulatorSoundSeconds);

// Writes headerless 4-byte frames (the 16-bit sample, little-endian, then
// two zero bytes), replacing the file atomically. False with a reason.
bool writeSoundFile(const std::string& path, const std::vector<int16_t>& samples,
                    std::string& error);

} // namespace sonavirex::audio
