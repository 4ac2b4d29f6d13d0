#pragma once

// The recording session over the real writers: the Record button's two
// halves. start() (on the controller's worker) checks the record folder,
// names the project, writes the thumbnail and opens the working files: the
// raw audio record "DEFAULT.SXA" fed by the receive path, the level track
// "~~DEFAULT.SXM" fed by the engine, and the video "~~XXXXXXXX.AVI" encoded
// on the audio clock; then it switches the recording on. finish() (on the
// worker) switches it off, closes the files, writes the project settings
// and moves every working file to the project's name, never replacing one.
//
// Nothing recorded is lost: working files that hold data are never deleted.
// A take that a crash or a kill left behind is moved to
// "Recovered<DDMMYYYYHHMMSS>.*" when the recorder is made and before every
// start. A take whose files could not all be written stays under its working
// names and is recovered the same way.
//
// Threads: the receive thread calls the tap, the processing thread the level
// sink, the encoder thread the clock; each checks the recording flag and is
// counted while inside, so finish() closes a writer only once nobody uses it.
// The queries are safe on any thread.

#include "app/session/event_mailbox.h"
#include "app/session/session_ports.h"
#include "device/receive/raw_audio_tap.h"
#include "engine/core/level_track_sink.h"
#include "engine/settings/engine_settings.h"
#include "platform/named_thread.h"
#include "storage/comments/comment_store.h"
#include "storage/levels/map_recorder.h"
#include "storage/record/audio_record_writer.h"
#include "storage/session/record_folder_check.h"
#include "video/encode/encode_video_thread.h"
#include "video/encode/encoder_registry.h"
#include "video/encode/recording_clock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sonavirex::array {
struct ArrayLayout;
}

namespace sonavirex::app {

class LiveCamera;
class LiveEngineHost;

struct RecorderOptions {
    std::string record_folder; // empty: the data folder's "Records"
    std::string name_prefix = "SX";
    int min_disk_space_mb = 1024;
    double max_record_duration_s = 3600.0;
    std::string encoder = "libx264";
    int video_quality = 2;
    storage::SpaceQuery space; // null: the drive's own free space
};

class LiveRecorder final : public RecorderPort,
                           public device::RawAudioTap,
                           public engine::LevelTrackSink,
                           private video::RecordingClock,
                           private video::RecordingEncoderEvents,
                           private storage::RecordEvents {
public:
    LiveRecorder(const RecorderOptions& options, EventMailbox& mailbox,
                 const array::ArrayLayout& layout, const engine::EngineSettings& settings,
                 LiveCamera& camera, LiveEngineHost& host);
    ~LiveRecorder() override;
    LiveRecorder(const LiveRecorder&) = delete;
    LiveRecorder& operator=(const LiveRecorder&) = delete;

    // RecorderPort.
    RecordStartCheck check() override { return {}; } // checked by start(), on the worker
    bool start() override;
    bool recording() const override { return recording_.load(std::memory_order_acquire); }
    std::string projectName() const override;
    std::string durationText() const override;
    RecordFinish finish() override;
    std::string startedText() const override;
    std::string startFailure() const override;
    bool limitReached() const override;

    // Raw audio tap (receive thread). Blocks the stream lost (a jump in the
    // block numbers) are written as silence in their place, so the record
    // and the video keep their time; a jump back, or further than a lost
    // stretch can be (the numbering restarted), ends the take instead.
    uint8_t* beginRawBlock(uint32_t block, size_t bytes) override;
    void endRawBlock() override;
    // Level sink (processing thread).
    bool levelRecording() const override { return recording(); }
    void levelBlock(float rms) override;

    const std::string& recordFolder() const { return folder_; }
    // Owner thread, before a recording starts: which array and camera run,
    // written into every project made ("emulated array, synthetic camera").
    void setSourcesLabel(std::string label, bool simulated) {
        sources_label_ = std::move(label);
        sources_simulated_ = simulated;
    }
    // Seconds of audio recorded so far (any thread).
    double recordedSeconds() const;
    // Packet sets of the current or last take the stream lost, kept as
    // silence (any thread).
    uint64_t lostPackets() const { return lost_packets_.load(std::memory_order_relaxed); }
    int64_t limitSeconds() const { return limit_s_.load(); }
    // "REC mm:ss / limit" while recording, else empty.
    std::string statusText() const;
    // The settings file of the last project made, empty when none.
    std::string lastProjectPath() const;
    // What was recovered, at construction and at the last start.
    std::vector<std::string> recovered() const;
    // The comments of the recording: added with record-time starts while it
    // runs, saved with the project at stop (the store then points at the
    // project's comments file).
    storage::CommentStore& comments() { return comments_; }
    // Adds a comment at the current record time; false when not recording.
    bool addComment(const std::u16string& text, float x, float y);

private:
    // RecordingClock (encoder thread).
    bool acquisitionRunning() const override { return recording(); }
    int64_t audioClockTicks() const override;
    int64_t recordStartTicks() const override { return 0; }
    // Events of the writers: a failed write stops the recording.
    void writeError() override;
    void videoFifoFull() override;
    void encoderOpenFailed(const std::string& text) override;

    bool startOnWorker(std::string& failure);
    // Receive thread: whether block `block` continues the take (lost blocks
    // before it are written as silence first).
    bool keepsTime(uint32_t block);
    void recover();
    void writeThumbnail();
    bool openAudio();
    void openLevels();
    void openVideo();
    void closeAll();
    void spaceWatch();
    std::string path(const std::string& name) const;

    RecorderOptions options_;
    std::string sources_label_;
    bool sources_simulated_ = false;
    EventMailbox& mailbox_;
    const array::ArrayLayout& layout_;
    engine::EngineSettings settings_;
    LiveCamera& camera_;
    LiveEngineHost& host_;
    std::string folder_;

    // Written by the worker's start/finish; read by the queries under lock_.
    mutable std::mutex lock_;
    std::string project_;
    std::string started_text_;
    std::string failure_;
    std::string last_project_path_;
    std::vector<std::string> recovered_;
    std::string video_name_;

    // Set before the flag goes on, released after it went off and nobody
    // is inside any more.
    std::unique_ptr<storage::CAudioRecordWriter> writer_;
    storage::CMapRecorder levels_;
    storage::CommentStore comments_;
    std::unique_ptr<video::CVideoEncoder> encoder_;
    std::unique_ptr<video::EncodeVideoThread> encode_thread_;

    std::atomic<bool> recording_{false};
    std::atomic<int> in_tap_{0};
    std::atomic<int> in_levels_{0};
    std::atomic<uint64_t> packets_{0};
    std::atomic<int64_t> limit_s_{0};
    std::atomic<bool> write_failed_{false};
    std::atomic<bool> low_space_{false};
    double seconds_per_packet_ = 0.0;
    // Receive thread only (set by start() before the flag goes on): the
    // block the take expects next.
    uint32_t next_block_ = 0;
    bool has_next_block_ = false;
    uint32_t max_lost_packets_ = 0; // a longer jump is no loss: the take ends
    std::atomic<uint64_t> lost_packets_{0};
    std::atomic<bool> stream_broken_{false};

    std::atomic<bool> watch_stop_{false};
    platform::NamedThread watch_;
};

} // namespace sonavirex::app
