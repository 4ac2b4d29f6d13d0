#pragma once

// Runs a segment export on a worker of its own, so the window never waits:
// start() takes a copy of the list and returns at once; the window polls the
// percent and, once finished(), takes the result. One export at a time.

#include "app/playback/segment_export.h"
#include "app/playback/segment_list.h"
#include "platform/serial_worker.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace sonavirex::app {

class SegmentExportJob {
public:
    SegmentExportJob() = default;
    ~SegmentExportJob();
    SegmentExportJob(const SegmentExportJob&) = delete;
    SegmentExportJob& operator=(const SegmentExportJob&) = delete;

    // False while another export runs (or without a worker thread).
    // comments: as exportSegmentsAsContainer takes them.
    bool start(const std::filesystem::path& project, const SegmentList& segments,
               const std::filesystem::path& target,
               std::optional<std::vector<storage::CommentItem>> comments = std::nullopt);
    bool running() const { return running_.load(std::memory_order_acquire); }
    int percent() const { return percent_.load(std::memory_order_acquire); }
    // Bumped when an export finished; result() is then its outcome.
    uint64_t finished() const { return finished_.load(std::memory_order_acquire); }
    SegmentExportResult result() const;

private:
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<int> percent_{0};
    std::atomic<uint64_t> finished_{0};
    mutable std::mutex lock_;
    SegmentExportResult result_; // guarded by lock_

    // Last: stopped (and joined) first.
    platform::SerialWorker worker_{{"SegmentExport", platform::ThreadRole::Normal, {}, {}}};
};

// The target offered by the save dialog: NAME-Exp beside the project.
std::filesystem::path suggestedExportTarget(const std::filesystem::path& project);
// ".Sonavirex" added when the chosen name lacks it (any case).
std::filesystem::path withContainerExtension(const std::filesystem::path& chosen);

} // namespace sonavirex::app
