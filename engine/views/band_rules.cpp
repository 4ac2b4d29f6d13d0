/*
 * Analysis band rules. selectBand clamps the requested edges into 0..fs/2. A too-narrow full-band
 * request is then widened around the dragged edge; in octave modes, the other edge is derived as
 * r² times the anchored one. ordered() then enforces 0 ≤ low < high ≤ fs/2 on the result.
 * enterBandMode and nextBandMode handle mode changes.
 */
#include "engine/views/band_rules.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::engine {
namespace {

double clampHz(double f, double nyquist) {
    // NaN and infinite edges become 0, not a bound.
    return std::isfinite(f) ? std::clamp(f, 0.0, nyquist) : 0.0;
}

// The invariant every band keeps, whatever the rules above produced.
Band ordered(Band band, double nyquist) {
    band.low_hz = clampHz(band.low_hz, nyquist);
    band.high_hz = clampHz(band.high_hz, nyquist);
    // With fs 400 (nyquist 200) and low = high = 150, width is 200, high becomes min(200, 350) =
    // 200, and low becomes 0.
    if (band.high_hz <= band.low_hz) {
        const double width = std::min(kMinBandWidthHz, nyquist);
        band.high_hz = std::min(nyquist, band.low_hz + width);
        band.low_hz = std::max(0.0, band.high_hz - width);
    }
    return band;
}

} // namespace

const char* bandModeText(BandMode mode) {
    switch (mode) {
    case BandMode::Octave:
        return "1/1 Oct";
    case BandMode::ThirdOctave:
        return "1/3 Oct";
    case BandMode::Full:
        break;
    }
    return "Full band";
}

BandMode nextBandMode(BandMode mode) {
    return mode == BandMode::Full     ? BandMode::Octave
           : mode == BandMode::Octave ? BandMode::ThirdOctave
                                      : BandMode::Full;
}

Band selectBand(Band requested, BandEdge anchor, BandMode mode, int sampleRate_hz) {
    const double nyquist = sampleRate_hz > 0 ? sampleRate_hz / 2.0 : 0.0;
    if (nyquist <= 0.0) {
        return {};
    }
    double low = clampHz(requested.low_hz, nyquist);
    double high = clampHz(requested.high_hz, nyquist);
    if (mode == BandMode::Full) {
        if (high - low >= kMinBandWidthHz) {
            return ordered({low, high}, nyquist);
        }
        if (anchor == BandEdge::Low) {
            high = std::min(nyquist, low + kMinBandWidthHz);
            low = std::max(0.0, std::min(low, high - kMinBandWidthHz));
        } else {
            low = std::max(0.0, high - kMinBandWidthHz);
            high = std::min(nyquist, std::max(high, low + kMinBandWidthHz));
        }
        return ordered({low, high}, nyquist);
    }
    // For an octave, r is √2, so high/low = 2; for a third-octave, r is 2^(1/6), so high/low =
    // 2^(1/3).
    const double r = mode == BandMode::Octave ? std::sqrt(2.0) : std::pow(2.0, 1.0 / 6.0);
    const double f = anchor == BandEdge::Low ? low : high;
    const double f0 = std::max(f, kBandAnchorHz / r);
    if (anchor == BandEdge::Low) {
        low = f0;
        high = r * r * f0;
    } else {
        high = f0;
        low = f0 / (r * r);
    }
    // For fs 48000, octave mode, with the Low edge at 20000: high would be 40000, so it is cut to
    // 24000 and low becomes 12000.
    if (high > nyquist) {
        high = nyquist;
        low = high / (r * r);
    }
    // For the High edge at 400 in octave mode, low is 200, which is under the anchor and so
    // becomes 0.
    if (low < kBandAnchorHz) {
        low = 0.0;
    }
    return ordered({low, high}, nyquist);
}

Band enterBandMode(BandMode mode, Band current, int sampleRate_hz) {
    if (mode == BandMode::Full) {
        return {0.0, sampleRate_hz / 2.0};
    }
    return selectBand(current, BandEdge::High, mode, sampleRate_hz);
}

} // namespace sonavirex::engine
