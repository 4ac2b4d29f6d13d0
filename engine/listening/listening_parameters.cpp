/*
 * Maps each ListeningParameter to its allowed range and its field, so a value set by enum is
 * clamped, stored and read back as a double. The update interval and the MCRA window are ints
 * rounded from the value; every other parameter is a float reached through floatField().
 */
#include "engine/listening/listening_parameters.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::engine {
namespace {

// Gives nullptr for the two integer parameters; both callers handle those before calling it.
float* floatField(ListeningParameters& p, ListeningParameter parameter) {
    switch (parameter) {
    case ListeningParameter::GssMu:
        return &p.separation.mu;
    case ListeningParameter::GssLambda:
        return &p.separation.lambda;
    case ListeningParameter::PostFilterAlphaS:
        return &p.postFilter.alphaS;
    case ListeningParameter::PostFilterEta:
        return &p.postFilter.eta;
    case ListeningParameter::PostFilterGamma:
        return &p.postFilter.gamma;
    case ListeningParameter::PostFilterDelta:
        return &p.postFilter.delta;
    case ListeningParameter::PostFilterAlphaPMin:
        return &p.postFilter.alphaPMin;
    case ListeningParameter::PostFilterMaxQ:
        return &p.postFilter.maxQ;
    case ListeningParameter::PostFilterGMin:
        return &p.postFilter.gMin;
    case ListeningParameter::McraAlphaS:
        return &p.noise.alphaS;
    case ListeningParameter::McraAlphaP:
        return &p.noise.alphaP;
    case ListeningParameter::McraAlphaD:
        return &p.noise.alphaD;
    case ListeningParameter::McraDelta:
        return &p.noise.delta;
    case ListeningParameter::GssUpdateInterval:
    case ListeningParameter::McraL:
        break;
    }
    return nullptr;
}

} // namespace

// Every parameter not listed falls back to the range 0 to 1.
ParameterRange listeningParameterRange(ListeningParameter parameter) {
    switch (parameter) {
    case ListeningParameter::GssMu:
        return {0.0, 0.01};
    case ListeningParameter::GssLambda:
        return {0.0, 100.0};
    case ListeningParameter::GssUpdateInterval:
        return {0.0, 2000.0};
    case ListeningParameter::PostFilterDelta:
        return {0.5, 1000.0};
    case ListeningParameter::McraDelta:
        return {0.001, 1.0};
    case ListeningParameter::McraL:
        return {1.0, 1000.0};
    default:
        return {0.0, 1.0};
    }
}

bool setListeningParameter(ListeningParameters& parameters, ListeningParameter parameter,
                           double value) {
    // NaN or infinity is refused and nothing changes; finite values out of range are clamped
    // instead, e.g. a GssMu of 0.5 is stored as 0.01.
    if (!std::isfinite(value)) {
        return false;
    }
    const ParameterRange range = listeningParameterRange(parameter);
    const double clamped = std::clamp(value, range.lowest, range.highest);
    if (parameter == ListeningParameter::GssUpdateInterval) {
        // Rounded to the nearest integer, so 12.6 ms is stored as 13.
        parameters.separation.updateInterval_ms = static_cast<int>(std::lround(clamped));
    } else if (parameter == ListeningParameter::McraL) {
        parameters.noise.window = static_cast<int>(std::lround(clamped));
    } else {
        *floatField(parameters, parameter) = static_cast<float>(clamped);
    }
    return true;
}

double listeningParameter(const ListeningParameters& parameters, ListeningParameter parameter) {
    if (parameter == ListeningParameter::GssUpdateInterval) {
        return parameters.separation.updateInterval_ms;
    }
    if (parameter == ListeningParameter::McraL) {
        return parameters.noise.window;
    }
    // The const_cast only lets the read share floatField(); the field is read, never written.
    return *floatField(const_cast<ListeningParameters&>(parameters), parameter);
}

} // namespace sonavirex::engine
