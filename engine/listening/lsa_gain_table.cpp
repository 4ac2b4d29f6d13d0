/*
 * Builds and reads a gain table indexed in steps of kStep. Each entry interpolates linearly
 * between neighbouring kBase values at twice its position and divides by the square root of that
 * position.
 */
#include "engine/listening/lsa_gain_table.h"

#include <cmath>

namespace sonavirex::engine {
namespace {

constexpr float kBase[21] = {0.75008f, 0.9364f,  1.11688f, 1.28852f, 1.45013f, 1.60184f, 1.74422f,
                             1.87812f, 2.00448f, 2.12417f, 2.23799f, 2.34656f, 2.45053f, 2.55031f,
                             2.64646f, 2.73921f, 2.82895f, 2.91602f, 3.00049f, 3.08265f, 3.1627f};

} // namespace

bool LsaGainTable::build() {
    if (!table_.allocate(kEntries)) {
        return false;
    }
    float x = 0.0f; // accumulated in float steps, as the table has always been made
    for (int i = 0; i < kEntries; ++i) {
        const float twice = 2.0f * x;
        // The cap at 19 keeps g + 1 within kBase's 21 entries.
        const int g = std::min(static_cast<int>(std::floor(twice)), 19);
        const float f = twice - float(g);
        table_[size_t(i)] = ((1.0f - f) * kBase[g] + f * kBase[g + 1]) / std::sqrt(x + 1e-4f);
        x += kStep;
    }
    return true;
}

float LsaGainTable::operator()(float v) const {
    const float scaled = v / kStep;
    // Negative or NaN input returns entry 1.
    if (!(scaled >= 0.0f)) {
        return table_[1];
    }
    if (scaled >= float(kEntries - 2)) {
        return table_[kEntries - 1];
    }
    // Entries are offset by one. Example: scaled 3.7 reads entry 4.
    return table_[size_t(static_cast<int>(scaled) + 1)];
}

} // namespace sonavirex::engine
