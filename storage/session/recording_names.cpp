/*
 * Builds file-name-safe project names from a prefix and the local time, finds a name no project in
 * a folder uses, formats durations and turns disk space and settings into recording limits. The
 * space helpers share effectiveMinDiskSpace_mb, so reserveBytes, enoughSpace and
 * recordingLimitSeconds all apply the 1024 MB floor the same way.
 */
#include "storage/session/recording_names.h"

#include "storage/session/project_paths.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace sonavirex::storage {

std::string sanitizeNamePrefix(std::string_view prefix) {
    std::string kept;
    for (const char c : prefix) {
        const auto byte = static_cast<unsigned char>(c);
        // Blanks become '0' before anything is dropped, so " a" gives "0a".
        if (c == ' ') {
            kept += '0';
        } else if (byte < 0x20 || byte == 0x7F ||
                   std::string_view("%*,/:<>?\\\"|").find(c) != std::string_view::npos) {
            continue;
        } else {
            kept += c;
        }
    }
    // Removal repeats until no ".." is left: "...." becomes empty and "a...b" becomes "a.b".
    for (size_t at = kept.find(".."); at != std::string::npos; at = kept.find("..")) {
        kept.erase(at, 2);
    }
    // This runs after ".." removal, so "~.x" ends as "x" and ".a" as "a"; an all-dot or all-tilde
    // prefix becomes empty.
    const size_t first = kept.find_first_not_of(".~");
    kept.erase(0, first == std::string::npos ? kept.size() : first);
    // The limit counts bytes of the string.
    if (kept.size() > kMaxNamePrefixChars) {
        kept.resize(kMaxNamePrefixChars);
    }
    return kept;
}

std::string makeProjectName(std::string_view prefix, const std::tm& local) {
    char stamp[64];
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900; the day comes first.
    std::snprintf(stamp, sizeof stamp, "%02i%02i%04i%02i%02i%02i", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    std::string name = sanitizeNamePrefix(prefix) + stamp;
    std::replace(name.begin(), name.end(), ' ', '0');
    return name;
}

namespace {

bool nameUsed(const std::string& folder, const std::string& name) {
    std::error_code ec;
    // A name counts as used when a file with any project extension exists; an error from exists
    // lands in ec and counts as unused.
    for (const std::string_view extension : projectExtensions()) {
        if (std::filesystem::exists(std::filesystem::path(folder) / (name + std::string(extension)),
                                    ec)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string unusedProjectName(const std::string& folder, const std::string& name) {
    if (!nameUsed(folder, name)) {
        return name;
    }
    // For a used "Take" the candidates are "Take_2", "Take_3" and so on; no "_1" is ever produced.
    for (int n = 2;; ++n) {
        std::string candidate = name + "_" + std::to_string(n);
        if (!nameUsed(folder, candidate)) {
            return candidate;
        }
    }
}

std::string durationText(int64_t seconds) {
    // Negative durations show as zero, "00:00".
    seconds = std::max<int64_t>(seconds, 0);
    const auto s = static_cast<long long>(seconds % 60);
    const auto m = static_cast<long long>((seconds / 60) % 60);
    const auto h = static_cast<long long>((seconds / 3600) % 24);
    // Hours wrap at 24 because days take the rest: 90061 s is 1d01h01:01.
    const auto d = static_cast<long long>(seconds / 86400);
    char text[64];
    if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%2lli:%2lli", m, s);
    } else if (seconds < 86400) {
        std::snprintf(text, sizeof text, "%llih%2lli:%2lli", h, m, s);
    } else {
        std::snprintf(text, sizeof text, "%llid%2llih%2lli:%2lli", d, h, m, s);
    }
    std::string out = text;
    // %2lli pads with a blank that is turned into 0 here: 3725 s first prints "1h 2: 5" and ends
    // as "1h02:05".
    std::replace(out.begin(), out.end(), ' ', '0');
    return out;
}

int effectiveMinDiskSpace_mb(int setting_mb) {
    return std::max(setting_mb, kMinDiskSpaceFloor_mb);
}

double effectiveMaxRecordDuration_s(double setting_s) {
    // The negated test also sends NaN to 0; a setting of 60 gives 300, and 90000 gives 0.
    if (!(setting_s > 0.0) || setting_s > kMaxRecordDurationSetting_s) {
        return 0.0;
    }
    return std::max(setting_s, kMinRecordDurationSetting_s);
}

uint64_t reserveBytes(int min_disk_space_mb) {
    // Shifting by 20 turns MiB into bytes: the floor of 1024 gives 1073741824.
    return static_cast<uint64_t>(effectiveMinDiskSpace_mb(min_disk_space_mb)) << 20;
}

bool enoughSpace(uint64_t available_bytes, int min_disk_space_mb) {
    // Only whole MiB count and the test is strict: 1024 MiB plus 500 KiB against the 1024 floor is
    // not enough.
    return (available_bytes >> 20) >
           static_cast<uint64_t>(effectiveMinDiskSpace_mb(min_disk_space_mb));
}

int64_t recordingLimitSeconds(uint64_t available_bytes, int min_disk_space_mb,
                              double max_duration_setting_s) {
    const uint64_t reserve = reserveBytes(min_disk_space_mb);
    // Below the reserve the usable space is 0, so the limit is 0 rather than a wrapped value.
    const uint64_t usable = available_bytes > reserve ? available_bytes - reserve : 0;
    auto limit = static_cast<int64_t>(usable / kAssumedRecordBytesPerSecond);
    const double configured = effectiveMaxRecordDuration_s(max_duration_setting_s);
    if (configured > 0.0) {
        // With 100 GiB free and the 1024 floor, 106300440576 bytes are usable, which is 8176 s at
        // the assumed rate; a 3600 s setting cuts that to 3600.
        limit = std::min(limit, static_cast<int64_t>(configured));
    }
    return limit;
}

} // namespace sonavirex::storage
