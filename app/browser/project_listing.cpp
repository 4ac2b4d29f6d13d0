/*
 * Builds the browser's lists of projects and folders from the file system. listProjects scans a
 * folder for ".SXProj" and ".Sonavirex" files and fills each entry from the directory: its size,
 * and its modification time in 100-ns ticks since 1601. adjustEntry then replaces the time with
 * the project's own recording time when that can be read, and for a loose project replaces the
 * size with the sum of its media files. listFolders returns the record shortcut, a parent entry
 * and the visible subfolders.
 */
#include "app/browser/project_listing.h"

#include "storage/container/project_container.h"
#include "storage/project/project_file.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

namespace sonavirex::app {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference_s = 11'644'473'600LL;

// The name must be longer than the ending, so a file called just ".SXProj" is not listed.
bool endsWithNoCase(const std::string& name, const std::string& ending) {
    if (name.size() <= ending.size()) {
        return false;
    }
    return std::equal(ending.rbegin(), ending.rend(), name.rbegin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

// The whole number at position at of text (digits only); -1 when none.
int numberAt(const std::string& text, size_t at) {
    // Reads at most four digits. A non-digit at position at gives -1, which the callers' range
    // checks reject.
    int value = -1;
    for (size_t i = at;
         i < text.size() && i < at + 4 && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
    }
    return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int m, int d) {
    // Years are counted from 1 March, so the leap day falls at the end of the year. For example,
    // 2000-03-01 gives 11017.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

uint64_t sizeOrZero(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : uint64_t(size);
}

// fileTime is taken as it is; otherwise the date and time texts are parsed. A zero result keeps
// the file system's time and leaves local_time false.
void takeProjectTime(const storage::ProjectInfo& info, BrowserEntry& entry) {
    const int64_t time =
        info.fileTime != 0 ? info.fileTime : timeFromDateTexts(info.date, info.time);
    if (time != 0) {
        entry.time = time;
        entry.local_time = true;
    }
}

std::string stem(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

// Unix second 0 gives 116444736000000000 ticks.
int64_t ticksFromUnixSeconds(int64_t seconds) {
    return (seconds + kEpochDifference_s) * kTicksPerSecond;
}

int64_t timeFromDateTexts(const std::string& date, const std::string& time) {
    // Fields are read at fixed offsets 0, 3 and 6 with one separator between them, as in
    // "07/14/23" and "09:05:30". The year read is added to 2000.
    const int month = numberAt(date, 0);
    const int day = numberAt(date, 3);
    const int year = numberAt(date, 6);
    const int hour = numberAt(time, 0);
    const int minute = numberAt(time, 3);
    const int second = numberAt(time, 6);
    // Any missing or out-of-range field gives 0, which means no time.
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return 0;
    }
    const int64_t days = daysFromCivil(2000 + year, month, day);
    // The wall-clock fields are converted as if they were UTC, which is why takeProjectTime marks
    // the result as local time.
    return ticksFromUnixSeconds(days * 86400 + hour * 3600 + minute * 60 + second);
}

void adjustEntry(const std::string& folder, BrowserEntry& entry) {
    const std::string path = folder + "/" + entry.name;
    if (entry.container) {
        // A container that cannot be opened, or that has no readable project info, keeps its
        // directory time. Its size stays the size of the container file.
        storage::CProjectContainer container;
        if (container.open(path)) {
            if (const std::optional<storage::ProjectInfo> info = container.projectInfo()) {
                takeProjectTime(*info, entry);
            }
        }
        return;
    }
    storage::ProjectInfo info;
    // The result of the read is not checked. An empty date together with a zero fileTime means
    // nothing usable was read.
    storage::readProjectFile(path, storage::ProjectCamera{}, info);
    if (!info.date.empty() || info.fileTime != 0) {
        takeProjectTime(info, entry);
    }
    const std::string base = folder + "/" + stem(entry.name);
    // The listed size becomes the sum of the ".AVI", ".SXA" and ".BMP" files. The ".SXProj" file
    // itself is not counted, and missing files add 0.
    entry.size = sizeOrZero(base + ".AVI") + sizeOrZero(base + ".SXA") + sizeOrZero(base + ".BMP");
}

std::vector<BrowserEntry> listProjects(const std::string& folder) {
    std::vector<BrowserEntry> entries;
    // Two passes over the folder, so every ".SXProj" entry comes before every ".Sonavirex" one
    // until the list is sorted.
    for (const char* extension : {".SXProj", ".Sonavirex"}) {
        std::error_code ec;
        // An unreadable folder, or an error while iterating, ends the pass quietly with whatever
        // was found so far.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code status_ec;
            if (it->is_directory(status_ec)) {
                continue;
            }
            const std::string name = it->path().filename().string();
            if (!endsWithNoCase(name, extension)) {
                continue;
            }
            BrowserEntry entry;
            entry.name = name;
            entry.container = std::string(extension) == ".Sonavirex";
            entry.size = sizeOrZero(it->path().string());
            const fs::file_time_type written = it->last_write_time(status_ec);
            if (!status_ec) {
                // Converts the file clock to the system clock, then to whole seconds since 1970.
                // On a status error the time stays 0.
                const auto system = std::chrono::file_clock::to_sys(written);
                entry.time = ticksFromUnixSeconds(
                    std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch())
                        .count());
            }
            adjustEntry(folder, entry);
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

std::vector<BrowserEntry> listFolders(const std::string& folder) {
    std::vector<BrowserEntry> entries;
    // The record shortcut always comes first and is marked as not a directory.
    entries.push_back(BrowserEntry{kRecordShortcutName, false, false, 0, false, 0});
    const fs::path path(folder);
    // Example: "/" is its own parent, so the root gets no ".." entry.
    if (path.has_parent_path() && path.parent_path() != path) {
        entries.push_back(BrowserEntry{"..", true, false, 0, false, 0});
    }
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        const std::string name = it->path().filename().string();
        // Files and names starting with '.' are skipped, so only visible folders are listed.
        if (!it->is_directory(status_ec) || name.empty() || name.front() == '.') {
            continue;
        }
        entries.push_back(BrowserEntry{name, true, false, 0, false, 0});
    }
    return entries;
}

} // namespace sonavirex::app
