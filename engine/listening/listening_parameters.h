#pragma once

// The tunable values of the listening stages, with their defaults, as the
// advanced settings dialog edits them. Every value a user types goes through
// setListeningParameter(): a non-finite value is refused, anything else is
// clamped into a range in which the stages stay finite and stable.

#include "engine/correlation/noise_estimator.h"

namespace sonavirex::engine {

struct SeparationParameters {
    float mu = 0.005f;         // P_GSS_MU, step size
    float lambda = 0.5f;       // P_GSS_LAMBDA, regularisation
    int updateInterval_ms = 0; // 0: the demixing matrix follows every frame
};

struct PostFilterParameters {
    float alphaS = 0.1f;    // P_POSTFILTER_ALPHAS, smoothing of the power used for leakage
    float eta = 0.1f;       // P_POSTFILTER_ETA, leakage factor
    float gamma = 0.9f;     // P_POSTFILTER_GAMMA, reverberation decay
    float delta = 50.0f;    // P_POSTFILTER_DELTA, reverberation level divisor
    float alphaPMin = 0.5f; // P_POSTFILTER_ALPHAPMIN, floor of the SNR smoothing weight
    float maxQ = 0.9f;      // P_POSTFILTER_MAXQ, kept for the dialog
    float gMin = 0.1f;      // P_POSTFILTER_GMIN, kept for the dialog
};

struct ListeningParameters {
    SeparationParameters separation;
    PostFilterParameters postFilter;
    NoiseEstimatorParameters noise; // P_MCRA_*
};

enum class ListeningParameter {
    GssMu,
    GssLambda,
    GssUpdateInterval, // milliseconds
    PostFilterAlphaS,
    PostFilterEta,
    PostFilterGamma,
    PostFilterDelta,
    PostFilterAlphaPMin,
    PostFilterMaxQ,
    PostFilterGMin,
    McraAlphaS,
    McraAlphaP,
    McraAlphaD,
    McraDelta,
    McraL, // frames
};

struct ParameterRange {
    double lowest;
    double highest;
};

// The accepted range of each parameter:
//   μ 0..0.01 (above about 1/M the steering-constraint step overshoots and
//   the demixing rows oscillate), λ 0..100 (so that 1 - λμ stays in 0..1),
//   update interval 0..2000 ms (the longest the set-up dialog offers),
//   reverberation divisor 0.5..1000, the smoothing weights, factors and
//   floors 0..1, the noise-only ratio 0.001..1, the minimum window 1..1000
//   frames.
ParameterRange listeningParameterRange(ListeningParameter parameter);

// False (nothing changed) for a non-finite value; otherwise stores the value
// clamped into its range (L and the interval rounded to whole numbers).
bool setListeningParameter(ListeningParameters& parameters, ListeningParameter parameter,
                           double value);
double listeningParameter(const ListeningParameters& parameters, ListeningParameter parameter);

} // namespace sonavirex::engine
