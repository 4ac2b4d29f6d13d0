#pragma once

// The names and limits of a recording: the project name made from the
// prefix and the local time, the duration texts of the notifications, and
// how long a recording may run on the space the record folder has.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace sonavirex::storage {

// The data rate a recording is assumed to need, bytes per second.
inline constexpr uint64_t kAssumedRecordBytesPerSecond = 13'000'000;
inline constexpr int kMinDiskSpaceFloor_mb = 1024;
inline constexpr double kMinRecordDurationSetting_s = 300.0;
inline constexpr double kMaxRecordDurationSetting_s = 86400.0;
inline constexpr size_t kMaxNamePrefixChars = 63;

// The prefix as a file name can carry it: blanks become "0", control
// characters and % * , / : < > ? \ " | are dropped, ".." is removed, and
// leading dots and tildes go (a name starting with "~~" is a working file).
// At most 63 characters.
std::string sanitizeNamePrefix(std::string_view prefix);

// prefix + DDMMYYYYHHMMSS of the given local time; any blank becomes "0".
std::string makeProjectName(std::string_view prefix, const std::tm& local);

// A name no project in folder uses yet: name itself, else name_2, name_3 ...
// (two recordings in one second, or the clock turned back).
std::string unusedProjectName(const std::string& folder, const std::string& name);

// "MM:SS" under an hour, "HhMM:SS" under a day, else "DdHHhMM:SS".
std::string durationText(int64_t seconds);

// MinDiskSpace[MB] as used: at least 1024.
int effectiveMinDiskSpace_mb(int setting_mb);
// MaxRecordDuration[sec] as used: 0 (no configured limit) for values of 0
// or less and above 86400, at least 300 otherwise.
double effectiveMaxRecordDuration_s(double setting_s);

// The reserve the record drive keeps, in bytes.
uint64_t reserveBytes(int min_disk_space_mb);
// Enough space to start: available MiB above the reserve.
bool enoughSpace(uint64_t available_bytes, int min_disk_space_mb);
// The longest recording in seconds: what the space above the reserve holds
// at the assumed rate, and no longer than the configured limit.
int64_t recordingLimitSeconds(uint64_t available_bytes, int min_disk_space_mb,
                              double max_duration_setting_s);

} // namespace sonavirex::storage
