#pragma once

// The record start as the project file keeps it: local date and time texts
// and the local time as a FILETIME count.

#include <cstdint>
#include <ctime>
#include <string>

namespace sonavirex::storage {

struct ProjectStartStamp {
    std::string date;     // "MM/DD/YY", e.g. "12/10/26"
    std::string time;     // "HH:MM:SS" on the 24-hour clock, e.g. "04:25:18"
    int64_t fileTime = 0; // 100-ns steps since 1 January 1601, of the local time
};

// The stamp of a moment, in the process's local time zone.
ProjectStartStamp projectStartStamp(std::time_t moment);

// The FILETIME count of a broken-down local time (taken as it reads, with no
// zone applied).
int64_t fileTimeFromLocal(const std::tm& local);

} // namespace sonavirex::storage
