#pragma once

// Plays an opened project on a thread of its own: the record is read there,
// run through an engine built for the record's microphones, paced by the time
// scale, and each map's values are published for the window to copy. It is the
// transport's PlaybackPorts: every call from the owner (window) thread only
// records what is wanted and posts a job, and returns at once. A newer
// request supersedes the running job (a generation counter the job checks
// between maps), so a pause or a seek never waits for the reader or the
// engine. Positions, the map count and the end flag are published atomically.

#include "app/gpu/gpu_backends.h"
#include "app/live/analysis_views.h"
#include "app/playback/playback_ports.h"
#include "app/playback/playback_video.h"
#include "app/playback/project_comments.h"
#include "app/playback/segment_list.h"
#include "engine/eraser/black_hole_list.h"
#include "engine/render/map_renderer.h"
#include "engine/render/render_state.h"
#include "engine/settings/engine_settings.h"
#include "platform/serial_worker.h"
#include "storage/comments/comment_store.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sonavirex::engine {
class AcousticEngine;
class ListeningSink;
} // namespace sonavirex::engine

namespace sonavirex::app {

class OpenedProject;

// The engine settings for playing a project: the window's settings with the
// record's rate (a 24 kHz record runs at 48 kHz), sound speed, frame size
// and base distance (snapped to the distance table), over the full band.
engine::EngineSettings playbackSettings(const engine::EngineSettings& base,
                                        const OpenedProject& project);

// The loudest grid cell of the last map.
struct PlaybackPeak {
    int column = 0;
    int row = 0;
    int width = 0;
    int height = 0;
    float level_db = 0.0f; // the cell's power in dB
};

class PlaybackPlayer final : public PlaybackPorts {
public:
    PlaybackPlayer();
    ~PlaybackPlayer() override;
    PlaybackPlayer(const PlaybackPlayer&) = delete;
    PlaybackPlayer& operator=(const PlaybackPlayer&) = delete;

    // Owner thread. Opens path on the worker with settings derived from base,
    // and shows the map at the start. loaded() turns true when it is ready.
    void load(const std::string& path, const engine::EngineSettings& base);
    void unload();
    // Owner thread: the worker ends now (a play under way is superseded
    // first) and runs nothing more; the listening output is no longer
    // touched. For an owner whose listening output goes before the player.
    void endWork();
    // New acoustic settings: the engine is rebuilt and, while paused, the map
    // at the current position is computed again.
    void setSettings(const engine::EngineSettings& base);

    bool loaded() const { return loaded_.load(std::memory_order_acquire); }
    // Why the last load failed ("" when it did not).
    std::string loadError() const;
    double duration_s() const { return duration_s_.load(std::memory_order_acquire); }
    // Record seconds of one engine hop (0 before a load).
    double hop_s() const { return hop_s_.load(std::memory_order_acquire); }
    // Maps rendered since the player was made.
    uint64_t mapCount() const { return maps_.load(std::memory_order_acquire); }
    // Record time of the last rendered map.
    double mapTime_s() const { return map_time_s_.load(std::memory_order_acquire); }
    PlaybackPeak lastPeak() const;
    // The level (dB) of the last map at the grid point nearest the plane
    // point (x, y); false before the first map. Any thread.
    bool mapLevelAt(float x_m, float y_m, float& level_db) const;
    // The record's level track for the bar: read from the project's ".SXM",
    // rebuilt from the audio first when that is missing (loose projects).
    // Empty when there is none.
    std::vector<float> levels(float& maximum) const;
    // Percent of a level rebuild under way (-1: none).
    int rebuildPercent() const { return rebuild_percent_.load(std::memory_order_acquire); }
    // Bumped each time a continuous play ran to the record's end.
    uint64_t endCount() const { return ends_.load(std::memory_order_acquire); }
    // The marked segments and whether only they are played: a continuous
    // play stops at the first map outside them and says where the next one
    // starts (segmentEndCount() bumped, nextSegmentStart_ms() set).
    void setSegments(std::vector<Segment> segments, bool preview_only);
    uint64_t segmentEndCount() const { return segment_ends_.load(std::memory_order_acquire); }
    // The start of the segment after the stop (ms), or kNoNextSegment_ms.
    int64_t nextSegmentStart_ms() const { return next_segment_ms_.load(std::memory_order_acquire); }
    // The project's comments as spans on the record (s; end below start:
    // endless), as the store holds them now.
    struct CommentSpan {
        double start_s = 0.0;
        double end_s = -1.0;
    };
    std::vector<CommentSpan> comments() const;
    // The open project's comments: loaded with the project (its ".SXSUB", or
    // a container's comments member), edited from the window, and saved back
    // when the project closes (unload, another load, the player's end) or
    // when saveComments() asks. Any thread (the store has its own lock).
    storage::CommentStore& commentStore() { return comment_store_; }
    const storage::CommentStore& commentStore() const { return comment_store_; }
    // Owner thread: saves the comments' changes now (a loose project's file;
    // a container takes them when the project closes, as it is read in place).
    void saveComments();
    // The outcome of the last save that had something to say, and a count
    // bumped with each ("" and 0 before the first).
    std::string commentsNotice(uint64_t& count) const;
    // The open project is a container (its comments go back at close).
    bool projectIsContainer() const { return container_.load(std::memory_order_acquire); }

    // The map pointer's access to the record's engine (holes, virtual
    // microphones): under the lock the worker takes only to swap engines, so
    // a call never waits for a map; the engine's lists have their own locks.
    // False (nothing done) while no engine is built. Any thread.
    bool withEngine(const std::function<void(engine::AcousticEngine&)>& edit);
    bool withEngine(const std::function<void(const engine::AcousticEngine&)>& read) const;
    // The GPU back-ends every engine built from now on installs (with the
    // kernel sizes stored for its device and configuration), and the
    // processor that maps on them (none: the CPU). A changed selection
    // reaches the engine there is at once. Owner thread.
    void setGpuChoice(const GpuInstallChoice& choice, std::optional<engine::GpuKind> selected);
    void selectProcessor(std::optional<engine::GpuKind> selected);
    std::optional<engine::GpuKind> selectedProcessor() const;
    // The back-ends of the engine there is, and what mapped its last map
    // ("CPU", "GPU: OpenCL #1 'name'"). Any thread.
    GpuInstallReport gpuReport() const;
    std::string processorText() const;
    // The status bar's figures of the processor that made the last map
    // (taken on the worker with each map). Any thread.
    double gpuRatio() const { return gpu_ratio_.load(std::memory_order_relaxed); }
    double mapGflops() const { return map_gflops_.load(std::memory_order_relaxed); }
    // The engine's back-end of that kind found tuned sizes for its device
    // and configuration when it installed (or was tuned since). Any thread.
    bool gpuSizesStored(engine::GpuKind kind);
    // Engines built so far (each load and settings change builds one).
    uint64_t builds() const { return builds_.load(std::memory_order_acquire); }

    // The levels and the sonogram of the record as it plays, fed on the
    // worker with every map (the window reads them as it does the live ones).
    AnalysisViews& views() { return views_; }
    // The sample rate of the record's engine (0 before one is built).
    int sampleRate_hz() const { return rate_hz_.load(std::memory_order_acquire); }

    // Owner thread: while paused, the map at the shown place is computed
    // again (the holes changed); a play takes the change with its next map.
    void remapIfPaused();

    // Where the record's listening samples go (the session's listening
    // output) and how it is told that the record plays (true) or stopped
    // (false; called on the player's worker, which may wait). Owner thread,
    // before the first load.
    void setListeningOutput(engine::ListeningSink* sink, std::function<void(bool)> running);
    // The directional microphone's point on the record's plane: heard while
    // the record plays, kept for every engine built later. Owner thread.
    void setListeningPoint(float x_m, float y_m);

    // Nothing queued or running (the worker caught up with the requests).
    bool idle() const { return posted_.load() == done_.load(); }

    // The last map's values and colouring, for the window to copy out.
    const engine::PublishedMap& publishedMap() const { return renderer_.published(); }
    // The project's video, following each map at the map's time plus the
    // video offset (no picture for a project without video).
    const PlaybackVideo& video() const { return video_; }
    // The automatic part of the video offset for the open project (s).
    double automaticVideoDelay_s() const { return auto_delay_s_.load(std::memory_order_acquire); }
    // The user's part (s). The picture under the last map moves at once, so
    // a delay changed just before a pause is seen without another map.
    void setUserVideoDelay(double seconds);
    // Video time shown with the map at record time t_s.
    double videoTimeOf(double t_s) const {
        return t_s + auto_delay_s_.load(std::memory_order_acquire) + user_delay_s_.load();
    }
    const engine::RenderState& renderState() const { return render_state_; }
    // The record map's scale (top and range; the wheel over the map).
    engine::RenderState& renderState() { return render_state_; }

    // PlaybackPorts.
    bool audioPaused() const override { return paused_; }
    double audioPosition_s() const override;
    void seekAudio(double t_s) override;
    void prerollAudio() override {}
    void resumeAudio(int steps) override;
    void pauseAudio() override;
    void flushFifo() override {}
    // The worker reads the record itself: a step's samples are always there.
    bool fifoHoldsOneStep() const override { return true; }
    void resetEngine() override {}
    bool hasVideo() const override { return false; }
    void seekVideo(double) override {}
    void playVideo() override {}
    void pauseVideo() override {}
    void setTimeScale(double factor) override;
    // The time scale (2: half speed). Any thread.
    double timeScale() const { return time_scale_.load(std::memory_order_relaxed); }

private:
    // Worker side.
    void openOnWorker(const std::string& path, const engine::EngineSettings& base, uint64_t gen);
    void loadLevels(uint64_t gen);
    void loadComments();
    // Saves the comments' changes and closes the project (the record and the
    // video first, so a container can take the comments back).
    void closeProjectOnWorker();
    void publishCommentsSave(const CommentsSaveResult& result);
    // Segment playback: false when the map at t_s lies outside the segments
    // (the stop is then published).
    bool insideSegments(double t_s);
    bool buildEngine(const engine::EngineSettings& base);
    void dropEngine();
    void mapsFrom(double from_s, int maps, uint64_t gen);
    void playFrom(double from_s, uint64_t gen);
    bool publishMap(double time_s);
    bool current(uint64_t gen) const { return generation_.load() == gen; }
    void post(platform::SerialWorker::Job job);

    // Owner side.
    bool paused_ = true;
    double target_s_ = 0.0;
    uint64_t owner_generation_ = 0;

    std::atomic<uint64_t> generation_{0};
    std::atomic<bool> loaded_{false};
    std::atomic<double> duration_s_{0.0};
    std::atomic<double> hop_s_{0.0};
    std::atomic<double> position_s_{0.0};
    std::atomic<double> map_time_s_{0.0};
    std::atomic<double> time_scale_{1.0};
    std::atomic<uint64_t> maps_{0};
    std::atomic<double> gpu_ratio_{0.0};
    std::atomic<double> map_gflops_{0.0};
    std::atomic<uint64_t> ends_{0};
    std::atomic<uint64_t> posted_{0};
    std::atomic<uint64_t> done_{0};
    mutable std::mutex state_lock_;
    std::string error_; // guarded by state_lock_
    PlaybackPeak peak_; // guarded by state_lock_
    // The last map's power per grid point and its grid (the cursor's level);
    // sized when an engine is built, so a map only copies into it.
    std::vector<float> last_map_;         // guarded by state_lock_
    engine::BlackHoleGrid last_map_grid_; // guarded by state_lock_
    bool have_map_ = false;               // guarded by state_lock_
    std::vector<float> levels_;           // guarded by state_lock_
    float level_max_ = 0.0f;              // guarded by state_lock_
    std::atomic<int> rebuild_percent_{-1};
    std::vector<Segment> segments_; // guarded by state_lock_
    bool preview_only_ = false;     // guarded by state_lock_
    std::string comments_notice_;   // guarded by state_lock_
    std::atomic<uint64_t> comment_saves_{0};
    std::atomic<bool> container_{false};
    storage::CommentStore comment_store_;
    std::atomic<uint64_t> segment_ends_{0};
    std::atomic<int64_t> next_segment_ms_{-100};
    std::atomic<double> auto_delay_s_{0.0};
    std::atomic<double> user_delay_s_{0.0};

    // Worker only.
    std::unique_ptr<OpenedProject> project_;
    ProjectComments project_comments_;
    // The listening output (set before the first load, read on the worker).
    std::atomic<engine::ListeningSink*> listening_sink_{nullptr};
    std::function<void(bool)> listening_running_;
    bool have_listening_point_ = false; // guarded by engine_lock_
    float listening_x_ = 0.0f;          // guarded by engine_lock_
    float listening_y_ = 0.0f;          // guarded by engine_lock_

    // The back-ends' choice (owner thread writes, the worker reads at a
    // build) and the report of the engine there is.
    mutable std::mutex gpu_lock_;
    GpuInstallChoice gpu_choice_ = [] {
        GpuInstallChoice none;
        none.enableOpenCl = false;
        none.enableCuda = false;
        return none;
    }();                                          // guarded by gpu_lock_
    std::optional<engine::GpuKind> gpu_selected_; // guarded by gpu_lock_
    GpuInstallReport gpu_report_;                 // guarded by gpu_lock_

    // Swapped on the worker under engine_lock_; used there without it.
    std::unique_ptr<engine::AcousticEngine> engine_;
    mutable std::mutex engine_lock_;
    AnalysisViews views_; // built with each engine, fed on the worker
    std::atomic<int> rate_hz_{0};
    std::atomic<uint64_t> builds_{0};
    engine::EngineSettings base_;
    engine::RenderState render_state_;
    engine::MapRenderer renderer_{render_state_};

    // Fed from the worker: outlives it.
    PlaybackVideo video_;

    // Last: stopped (and joined) first when the player goes.
    platform::SerialWorker worker_{{"PlaybackWorker", platform::ThreadRole::Normal, {}, {}}};
};

} // namespace sonavirex::app
