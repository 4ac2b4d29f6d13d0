/*
 * Applies a validated record header to a copy of the settings, counting each difference that
 * forces an engine rebuild, then moves the copy back. Microphone x and y, channel count, packing,
 * array id and sample rate come from the header; weather only when it looks measured; sound speed
 * never.
 */
#include "storage/record/record_installation.h"

#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::storage {
namespace {

double largestSpacing(const std::vector<array::MicPosition>& mics, size_t count) {
    double largest = 0.0;
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            const double dx = double(mics[i].x) - mics[j].x;
            const double dy = double(mics[i].y) - mics[j].y;
            const double dz = double(mics[i].z) - mics[j].z;
            largest = std::max(largest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
    }
    return largest;
}

} // namespace

RecordInstallation installRecordHeader(const RecordHeaderInfo& header, RecordSettings& settings,
                                       bool keepBaseDistance) {
    RecordSettings copy = settings;
    int changes = 0;

    if (copy.mics.size() < header.channels) {
        copy.mics.resize(header.channels);
    }
    for (const RecordMic& mic : header.mics) {
        // Numbers from a validated header run from 1 to the channel count and the table was just
        // grown to that size, so the index is in range; z keeps its old value.
        array::MicPosition& position = copy.mics[mic.number - 1];
        changes += position.x != mic.x ? 1 : 0;
        changes += position.y != mic.y ? 1 : 0;
        position.x = mic.x;
        position.y = mic.y;
    }
    // Assigns only on a difference and counts each one, so installing the same record again
    // reports no change.
    const auto install = [&changes](auto& field, auto value) {
        if (field != value) {
            field = value;
            ++changes;
        }
    };
    install(copy.channels, static_cast<int>(header.channels));
    install(copy.widePacking, header.widePacking());
    install(copy.micArrayId, static_cast<int32_t>(header.micArrayId));
    install(copy.sampleRate_hz, static_cast<int>(header.sampleRate));

    // Records made without sensors carry humidity 0: the weather in force
    // now stays.
    if (header.temperature > -30.0f && header.temperature < 110.0f && header.pressure > 30.0f &&
        header.pressure < 120.0f && header.humidity != 0.0f) {
        copy.temperature_C = header.temperature;
        copy.pressure_kPa = header.pressure;
        copy.humidity_pct = header.humidity;
        // Another sound speed matters once it moves a delay by half a sample
        // across the widest pair.
        const double span = largestSpacing(copy.mics, header.channels);
        const double delta =
            (span / header.soundSpeed - span / copy.soundSpeed_mps) * header.sampleRate;
        log("Delta %f(%f)\n", delta, static_cast<double>(header.soundSpeed));
        // Example: a 1 m span, recorded at 343 m/s against 340 m/s now, at 48 kHz gives about
        // -1.23 samples, which counts as a change; a zero sound speed makes delta non-finite and
        // it is ignored.
        if (std::isfinite(delta) && std::fabs(delta) >= 0.5) {
            ++changes;
        }
    }

    RecordInstallation result;
    const float before = settings.baseDistance_m;
    result.baseDistanceChanged = std::fabs(header.baseDistance - before) >= 0.001f;
    copy.baseDistance_m = header.baseDistance;
    copy.sourceMode = kSourceModePlayback;

    settings = std::move(copy);
    // The flag was computed against the old value before it was overwritten, so it still reports a
    // difference when the old distance is put back here.
    if (keepBaseDistance) {
        settings.baseDistance_m = before;
    }
    result.configurationChanged = changes > 0;
    return result;
}

} // namespace sonavirex::storage
