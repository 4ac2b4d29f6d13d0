/*
 * Resolves a project path to its member files and explains why a project cannot be played.
 * Container paths are handed to a locator, a std::function kept in a function-local static and
 * guarded by a mutex. locateProject copies the locator under the lock and calls the copy after
 * releasing it. Loose projects derive the sibling file names from the settings file's stem.
 * projectProblem runs the same checks as isValidProject and returns the text for the first one
 * that fails.
 */
#include "storage/project/project_location.h"

#include "storage/project/mic_array_ids.h"
#include "storage/project/project_file.h"
#include "storage/project/project_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace sonavirex::storage {
namespace {

std::mutex& locatorLock() {
    static std::mutex lock;
    return lock;
}

ContainerLocator& containerLocator() {
    static ContainerLocator locator;
    return locator;
}

// Compares the suffix character by character through tolower. For example, "a.sxproj" matches
// ".SXProj".
bool endsWithNoCase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) {
        return false;
    }
    return std::equal(tail.begin(), tail.end(), text.end() - std::ptrdiff_t(tail.size()),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// The error_code overload makes a missing or unreadable path give false instead of throwing.
bool isFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// Prints fixed decimals. For example, number(1, 343.0) gives "343.0".
std::string number(int decimals, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

void setContainerLocator(ContainerLocator locator) {
    const std::lock_guard<std::mutex> hold(locatorLock());
    containerLocator() = std::move(locator);
}

bool locateProject(const std::string& path, ProjectFiles& files, std::string& reason) {
    files = ProjectFiles{};
    if (endsWithNoCase(path, kContainerExtension)) {
        if (!isFile(path)) {
            reason = "the file does not exist";
            return false;
        }
        ContainerLocator locator;
        {
            const std::lock_guard<std::mutex> hold(locatorLock());
            // The lock is held only for the copy, so the locator runs unlocked and
            // setContainerLocator is never blocked by a slow lookup.
            locator = containerLocator();
        }
        if (!locator) {
            reason = "project containers cannot be opened by this version";
            return false;
        }
        // container is set before the locator runs, and the locator fills the other members.
        files.container = true;
        return locator(path, files, reason);
    }
    if (!endsWithNoCase(path, kProjectExtension)) {
        reason = "not a project (the extension is not .SXProj or .Sonavirex)";
        return false;
    }
    if (!isFile(path)) {
        reason = "the file does not exist";
        return false;
    }
    // Strips the extension by its length but keeps the stem's own case. For example,
    // "/d/Run.sxproj" gives "/d/Run", with audio at "/d/Run.SXA".
    const std::string base = path.substr(0, path.size() - std::string(kProjectExtension).size());
    files.name = std::filesystem::path(base).filename().string();
    files.settings = path;
    files.audio = base + ".SXA";
    // The levels file is not checked, since it may not exist yet.
    files.levels = base + ".SXM";
    if (!isFile(files.audio)) {
        reason = "its audio record " + std::filesystem::path(files.audio).filename().string() +
                 " is missing";
        return false;
    }
    // The video is optional, and an empty string marks its absence.
    files.video = isFile(base + ".AVI") ? base + ".AVI" : std::string();
    return true;
}

std::string projectProblem(const ProjectInfo& info, bool knownArrayRequired) {
    if (knownArrayRequired && !isValidMicArrayId(info.micArrayId)) {
        return "the array " + std::to_string(info.micArrayId) + " is not a known model";
    }
    if (!isValidSampleRate(info.sampleRate_hz)) {
        return "the sample rate " + std::to_string(info.sampleRate_hz) +
               " Hz is not 24000, 48000, 96000 or 192000";
    }
    if (!isValidProjectFrameSize(info.frameSize)) {
        return "the frame size " + std::to_string(info.frameSize) + " is not one of the engine's";
    }
    // Written as a negation so that a NaN duration fails.
    if (!(info.duration_s >= kMinProjectDuration_s)) {
        return "the duration " + number(3, info.duration_s) + " s is below " +
               number(1, kMinProjectDuration_s) + " s";
    }
    if (!(info.soundSpeed_mps > 300.0 && info.soundSpeed_mps < 400.0)) {
        return "the sound speed " + number(1, info.soundSpeed_mps) +
               " m/s is not between 300 and 400 m/s";
    }
    if (!isValidVideoWidth(info.camera.width) || !isValidVideoHeight(info.camera.height)) {
        return "the picture size " + std::to_string(info.camera.width) + "x" +
               std::to_string(info.camera.height) + " is not plausible";
    }
    return {};
}

bool readPlayableProject(const std::string& path, ProjectInfo& info, std::string& reason) {
    ProjectCamera standIn;
    standIn.width = 1920;
    standIn.height = 1080;
    // The reader's own verdict is ignored; projectProblem judges again without requiring a known
    // array.
    readProjectFile(path, standIn, info);
    reason = projectProblem(info, false);
    return reason.empty();
}

} // namespace sonavirex::storage
