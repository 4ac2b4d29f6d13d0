/*
 * Maps the Advanced Settings labels to engine listening parameters and turns typed text into a
 * value. The label table is built once, on the first call, and shared after that.
 * parseAdvancedValue trims blanks and tabs and drops one leading plus sign. It then accepts the
 * text only when all of it is a finite number inside the range, bounds included. advancedFieldText
 * gives a field's starting text with three decimals.
 */
#include "app/setup/advanced_fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace sonavirex::app {

const std::vector<AdvancedField>& advancedFields() {
    using P = engine::ListeningParameter;
    static const std::vector<AdvancedField> fields = {
        {"P_GSS_MU:", P::GssMu},
        {"P_GSS_LAMBDA:", P::GssLambda},
        {"P_POSTFILTER_ALPHAS:", P::PostFilterAlphaS},
        {"P_POSTFILTER_ETA:", P::PostFilterEta},
        {"P_POSTFILTER_GAMMA:", P::PostFilterGamma},
        {"P_POSTFILTER_DELTA:", P::PostFilterDelta},
        {"P_POSTFILTER_MAXQ:", P::PostFilterMaxQ},
        {"P_POSTFILTER_GMIN:", P::PostFilterGMin},
        {"P_POSTFILTER_ALPHAPMIN:", P::PostFilterAlphaPMin},
        {"P_POSTFILTER_ALPHAD:", P::McraAlphaD},
        {"P_MCRA_ALPHAS:", P::McraAlphaS},
        {"P_MCRA_ALPHAP:", P::McraAlphaP},
        {"P_MCRA_DELTA:", P::McraDelta},
        {"P_MCRA_L:", P::McraL},
    };
    return fields;
}

std::optional<double> parseAdvancedValue(const std::string& text, engine::ParameterRange range) {
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    // Empty or all-blank text gives nullopt here. When first is found, last is found too, so end
    // never lies before begin.
    if (first == std::string::npos) {
        return std::nullopt;
    }
    const char* begin = text.data() + first;
    const char* end = text.data() + last + 1;
    if (*begin == '+') {
        ++begin; // from_chars takes no plus sign
    }
    double value = 0.0;
    // from_chars ignores the locale, and stop != end rejects trailing characters: "0.5x" fails,
    // while "1e-3" parses in general format.
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value) || value < range.lowest ||
        value > range.highest) {
        return std::nullopt;
    }
    return value;
}

std::string advancedFieldText(double value) {
    char text[48];
    // Three decimals always, so 0.5 shows as "0.500" even when the parameter would take finer
    // values.
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace sonavirex::app
