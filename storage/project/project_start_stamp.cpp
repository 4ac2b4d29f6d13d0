/*
 * Turns a moment into the start stamp a project file keeps. localtime_r breaks the moment into
 * local fields, which give the MM/DD/YY and HH:MM:SS texts and, through a day count from 1970, a
 * count of 100-ns steps since 1601.
 */
#include "storage/project/project_start_stamp.h"

#include <cstdio>

namespace sonavirex::storage {
namespace {

// Seconds from 1 January 1601 to 1 January 1970.
constexpr int64_t kEpochDifference_s = 11644473600;
constexpr int64_t kFileTimeStepsPerSecond = 10000000;

// Days from 1970-01-01 to a civil date (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
    // January and February count as months of the previous year, so the day-of-year sum below
    // starts in March.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Check: 1970-01-01 gives year 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 × 146097 +
    // 135080 − 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

} // namespace

int64_t fileTimeFromLocal(const std::tm& local) {
    const int64_t days = daysFromCivil(static_cast<int64_t>(local.tm_year) + 1900,
                                       static_cast<unsigned>(local.tm_mon + 1),
                                       static_cast<unsigned>(local.tm_mday));
    const int64_t seconds = days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // Example: 1970-01-01 00:00:00 gives 0 s, so the count is 11644473600 × 10000000 =
    // 116444736000000000.
    return (seconds + kEpochDifference_s) * kFileTimeStepsPerSecond;
}

ProjectStartStamp projectStartStamp(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    ProjectStartStamp stamp;
    char text[32];
    // tm_mon counts from 0 and tm_year from 1900, so 2026 prints its year as 126 % 100 = 26.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100);
    stamp.date = text;
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    stamp.time = text;
    stamp.fileTime = fileTimeFromLocal(local);
    return stamp;
}

} // namespace sonavirex::storage
