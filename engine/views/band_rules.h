#pragma once

// The analysis band the spectrum and sonogram views set: full band, octave or
// third-octave, with a smallest width. Every result satisfies
// 0 <= low < high <= fs/2.

namespace sonavirex::engine {

enum class BandMode { Full = 0, Octave = 1, ThirdOctave = 2 };

inline constexpr double kMinBandWidthHz = 325.0;
// The lowest edge the octave modes keep; a low edge below it becomes 0.
inline constexpr double kBandAnchorHz = 325.426944972;

struct Band {
    double low_hz = 0.0;
    double high_hz = 0.0;
    bool operator==(const Band&) const = default;
};

enum class BandEdge { Low, High };

// "Full band", "1/1 Oct", "1/3 Oct".
const char* bandModeText(BandMode mode);
BandMode nextBandMode(BandMode mode); // 0 -> 1 -> 2 -> 0

// The band for a request: `anchor` is the edge the user set (dragged); the
// other edge gives way to keep the smallest width, or is derived from the
// anchor in the octave modes. Non-finite or out-of-range requests are
// clamped into 0..fs/2 first.
Band selectBand(Band requested, BandEdge anchor, BandMode mode, int sampleRate_hz);
// The band a mode starts with: the full band for Full, else derived from the
// current high edge.
Band enterBandMode(BandMode mode, Band current, int sampleRate_hz);

} // namespace sonavirex::engine
