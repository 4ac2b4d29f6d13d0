/*
 * Saves and loads the virtual microphone list as numbered keys in one INI section. Coordinates are
 * stored divided by the base distance and multiplied back on reading; with a distance of 2 m, x =
 * 1.5 m is stored as 0.75. Writing edits the document in place and keeps other keys. Reading stops
 * at the first incomplete or out-of-range entry.
 */
#include "engine/listening/virtual_mic_file.h"

#include "infra/ini/ini_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sonavirex::engine {
namespace {

constexpr const char* kSection = "VirtualMics";
// The default for an absent coordinate is above kCoordinateLimit, so the range check while reading
// also catches missing keys.
constexpr double kMissingCoordinate = 100000.0;
constexpr double kCoordinateLimit = 99999.0;

struct EntryKeys {
    char id[24];
    char x[24];
    char y[24];
    char z[24];
};

// Key names for entry i, e.g. "VM3.ID" and "VM3.X"; 24 bytes hold any int index.
EntryKeys keysOf(int i) {
    EntryKeys k{};
    std::snprintf(k.id, sizeof k.id, "VM%i.ID", i);
    std::snprintf(k.x, sizeof k.x, "VM%i.X", i);
    std::snprintf(k.y, sizeof k.y, "VM%i.Y", i);
    std::snprintf(k.z, sizeof k.z, "VM%i.Z", i);
    return k;
}

} // namespace

bool writeVirtualMicFile(const std::string& path, std::span<const VirtualMic> mics,
                         float distance_m) {
    // The negated comparison also rejects NaN; infinity is rejected separately, so each stored
    // ratio is finite.
    if (!(distance_m > 0.0f) || !std::isfinite(distance_m)) {
        return false;
    }
    // Lists longer than 32 are cut to their first 32 entries, and the count written is the number
    // actually stored.
    const int count = static_cast<int>(std::min(mics.size(), size_t(kMaxStoredVirtualMics)));
    return editIniFile(path, [&](IniDocument& document) {
        bool ok = iniSetInt(document, kSection, "VMics", count);
        // ok stops the loop at the first failed set, skips the cleanup below and becomes the
        // lambda's result.
        for (int i = 0; ok && i < count; ++i) {
            const EntryKeys k = keysOf(i);
            const array::MicPosition& p = mics[size_t(i)].position;
            ok = iniSetInt(document, kSection, k.id, mics[size_t(i)].id) &&
                 iniSetReal(document, kSection, k.x, double(p.x) / distance_m) &&
                 iniSetReal(document, kSection, k.y, double(p.y) / distance_m) &&
                 iniSetReal(document, kSection, k.z, double(p.z) / distance_m);
        }
        // A shorter list must not leave older entries readable behind it.
        for (int i = count; ok && document.find(kSection, keysOf(i).id).has_value(); ++i) {
            // Removal walks on from count while an ID key exists, so it stops at the first index
            // without one.
            const EntryKeys k = keysOf(i);
            for (const char* key : {k.id, k.x, k.y, k.z}) {
                document.remove(kSection, key);
            }
        }
        return ok;
    });
}

std::vector<VirtualMic> readVirtualMicFile(const std::string& path, float distance_m) {
    std::vector<VirtualMic> mics;
    const IniSnapshot snapshot = readIniFile(path);
    // An unread file, or a distance that is not positive (NaN included), gives an empty list.
    if (snapshot.status != IniReadStatus::Read || !(distance_m > 0.0f)) {
        return mics;
    }
    const IniDocument& document = snapshot.document;
    const int stated = iniInt(document, kSection, "VMics", -1);
    // Without "VMics", or with a negative value, up to 32 entries are tried; a stated count above
    // 32 is capped at 32.
    const int limit = stated >= 0 ? std::min(stated, kMaxStoredVirtualMics) : kMaxStoredVirtualMics;
    for (int i = 0; i < limit; ++i) {
        const EntryKeys k = keysOf(i);
        const int id = iniInt(document, kSection, k.id, -1);
        const double x = iniReal(document, kSection, k.x, kMissingCoordinate);
        const double y = iniReal(document, kSection, k.y, kMissingCoordinate);
        const double z = iniReal(document, kSection, k.z, kMissingCoordinate);
        if (id < 0 || std::fabs(x) >= kCoordinateLimit || std::fabs(y) >= kCoordinateLimit ||
            std::fabs(z) >= kCoordinateLimit) {
            break;
        }
        mics.push_back(
            VirtualMic{id, array::MicPosition{float(x * distance_m), float(y * distance_m),
                                              float(z * distance_m)}});
    }
    return mics;
}

} // namespace sonavirex::engine
