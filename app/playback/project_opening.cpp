/*
 * Turns a path into the open project in two phases. prepare builds an OpenedProject on any thread
 * and keeps it only when its open succeeded. adopt, on the owner's thread, either reports the
 * reason or replaces current_ and moves the path to the front of the recent list. setRecent and
 * remember both hold that list to kRecentProjects entries.
 */
#include "app/playback/project_opening.h"

#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cstdio>

namespace sonavirex::app {

PreparedProject ProjectOpening::prepare(const std::string& path) {
    PreparedProject prepared;
    prepared.path = path;
    prepared.project = std::make_unique<OpenedProject>();
    if (!prepared.project->open(path, prepared.reason)) {
        prepared.project.reset();
    }
    return prepared;
}

OpeningResult ProjectOpening::adopt(PreparedProject prepared) {
    const std::string& path = prepared.path;
    if (prepared.project == nullptr) {
        log("Open project '%s' failed: %s\n", path.c_str(), prepared.reason.c_str());
        return OpeningResult{false, "Cannot open '" + path + "': " + prepared.reason};
    }
    const OpenedProject& project = *prepared.project;
    char facts[96];
    std::snprintf(facts, sizeof facts, "%d microphones, %d Hz, %.1f s%s", project.channels(),
                  project.sampleRate_hz(), project.duration_s(),
                  project.hasVideo() ? ", with video" : "");
    // current_ changes only here, so a failed open leaves the earlier project open; facts is
    // formatted before the move because project refers to the moved pointer.
    current_ = std::move(prepared.project);
    remember(path);
    log("Open project '%s': %s\n", path.c_str(), facts);
    return OpeningResult{true, "Project '" + current_->files().name + "' opened: " + facts};
}

void ProjectOpening::close() {
    current_.reset();
}

void ProjectOpening::setRecent(std::vector<std::string> paths) {
    recent_.clear();
    for (std::string& path : paths) {
        // The first occurrence wins: [a, b, a, ""] becomes [a, b].
        if (!path.empty() && std::find(recent_.begin(), recent_.end(), path) == recent_.end() &&
            recent_.size() < kRecentProjects) {
            recent_.push_back(std::move(path));
        }
    }
}

void ProjectOpening::remember(const std::string& path) {
    log("Add2Recent %s\n", path.c_str());
    // A reopened path moves to the front instead of appearing twice.
    recent_.erase(std::remove(recent_.begin(), recent_.end(), path), recent_.end());
    recent_.insert(recent_.begin(), path);
    if (recent_.size() > kRecentProjects) {
        recent_.resize(kRecentProjects);
    }
}

} // namespace sonavirex::app
