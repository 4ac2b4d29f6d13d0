/*
 * Runs exportSegmentsAsContainer on its own serial worker. start() copies its arguments into the
 * posted task. The task's progress callback stores the percent and returns false once cancel_ is
 * set. When the export ends, the result is stored under the lock, running_ is cleared and
 * finished_ is bumped. The free functions build export target names.
 */
#include "app/playback/segment_export_job.h"

#include "storage/project/project_location.h"

#include <strings.h>

namespace sonavirex::app {

// The running export sees the cancel at its next progress report, so the worker stops sooner.
SegmentExportJob::~SegmentExportJob() {
    // A closing window does not wait for a long copy: it is told to stop.
    cancel_.store(true);
    worker_.stop();
}

bool SegmentExportJob::start(const std::filesystem::path& project, const SegmentList& segments,
                             const std::filesystem::path& target,
                             std::optional<std::vector<storage::CommentItem>> comments) {
    // The atomic exchange makes check-and-claim one step, so two starts cannot both post.
    if (running_.exchange(true)) {
        return false;
    }
    percent_.store(0);
    cancel_.store(false);
    // Captures copies, so the caller's list and paths may change or go away while the export runs.
    const bool posted = worker_.post([this, project, segments, target, comments] {
        SegmentExportResult result = exportSegmentsAsContainer(
            project, segments, target,
            [this](int percent) {
                percent_.store(percent, std::memory_order_release);
                return !cancel_.load();
            },
            comments);
        {
            std::lock_guard lock(lock_);
            result_ = std::move(result);
        }
        running_.store(false, std::memory_order_release);
        finished_.fetch_add(1, std::memory_order_acq_rel);
    });
    // A task that could not be posted releases the claim, so a later start() can try again.
    if (!posted) {
        running_.store(false);
    }
    return posted;
}

SegmentExportResult SegmentExportJob::result() const {
    std::lock_guard lock(lock_);
    return result_;
}

std::filesystem::path suggestedExportTarget(const std::filesystem::path& project) {
    // "/d/Walk.SXProj" gives "/d/Walk-Exp" plus the container extension.
    return project.parent_path() /
           (project.stem().string() + "-Exp" + storage::kContainerExtension);
}

std::filesystem::path withContainerExtension(const std::filesystem::path& chosen) {
    const std::string extension = chosen.extension().string();
    // Compared without regard to case; any other extension is kept and the container one is
    // appended after it.
    if (strcasecmp(extension.c_str(), storage::kContainerExtension) == 0) {
        return chosen;
    }
    return std::filesystem::path(chosen.string() + storage::kContainerExtension);
}

} // namespace sonavirex::app
