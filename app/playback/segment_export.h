#pragma once

// The selected segments of a project as a new ".Sonavirex" container: the
// video's packets stream-copied, the audio's frames copied, the settings
// with the new duration, the level track rebuilt from the copied audio, the
// comments mapped onto the segments laid back to back, and the thumbnail;
// then packed as one container.
//
// The loose files are made in a hidden folder beside the target and removed
// afterwards; the container is checked by opening it again and only then
// renamed to the target, never over an existing file. The project and its
// members are only read. Runs on a worker (it takes as long as copying the
// selected audio and video); no Qt.

#include "app/playback/segment_list.h"
#include "storage/comments/comments_file.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sonavirex::app {

struct SegmentExportResult {
    bool ok = false;
    // Success: "Export to 'BASE.Sonavirex' successful!"; failure: why, as one
    // sentence naming the file.
    std::string message;
    std::filesystem::path written;
    double duration_s = 0.0; // what was copied: the segments cut at the record's end
};

// progress(percent) returns false to cancel. Never writes over `project` or its members;
// writes under a temporary name, verifies by reopening, renames into place without replacing.
// comments: the project's comments as they stand in the window when they changed since the
// last save (nullopt: those of the project's file).
SegmentExportResult exportSegmentsAsContainer(
    const std::filesystem::path& project /* .SXProj or .Sonavirex */, const SegmentList& segments,
    const std::filesystem::path& target /* FILE.Sonavirex */,
    const std::function<bool(int)>& progress,
    const std::optional<std::vector<storage::CommentItem>>& comments = std::nullopt);

} // namespace sonavirex::app
