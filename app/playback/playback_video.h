#pragma once

// The picture of an open project's video that goes under the map: decoded on
// a thread of its own, always for the latest time asked (a newer request
// replaces one not yet begun, so a fast play or a burst of seeks never queues
// up decoding). Forward it decodes on from where it stands; backwards, or
// far ahead, it rewinds to the key picture before the moment first. A
// project without video has no picture (the map goes over black).
// Every call returns at once; the pictures are copied out under a short lock.

#include "platform/serial_worker.h"
#include "video/decode/sequential_frame_reader.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sonavirex::app {

struct VideoPicture {
    std::vector<uint8_t> bgr; // packed B, G, R rows
    int width = 0;
    int height = 0;
    double time_s = -1.0; // video time of the picture
};

class PlaybackVideo {
public:
    // A jump ahead by more than this rewinds instead of decoding every picture between.
    static constexpr double kFarAhead_s = 2.0;

    PlaybackVideo();
    ~PlaybackVideo();
    PlaybackVideo(const PlaybackVideo&) = delete;
    PlaybackVideo& operator=(const PlaybackVideo&) = delete;

    // Any thread. A video file (member_length < 0) or a container's member;
    // the previous one is closed and its picture dropped.
    void open(const std::string& path, int64_t member_offset, int64_t member_length);
    void close();
    // Any thread: the picture shown at video time t_s is wanted.
    void show(double video_time_s);

    // Bumped for every picture published (and when the picture goes).
    uint64_t pictureCount() const { return pictures_.load(std::memory_order_acquire); }
    // False when there is no picture (closed, no video, not decoded yet).
    bool copyPicture(VideoPicture& into) const;
    // Why the last open failed ("" when it did not).
    std::string error() const;
    // Nothing queued or running.
    bool idle() const { return posted_.load() == done_.load(); }

private:
    void post(platform::SerialWorker::Job job);
    void decodeWanted(uint64_t gen);
    void publish();
    void dropPicture();

    std::atomic<uint64_t> generation_{0};
    std::atomic<double> wanted_s_{0.0};
    std::atomic<bool> show_queued_{false};
    std::atomic<uint64_t> pictures_{0};
    std::atomic<uint64_t> posted_{0};
    std::atomic<uint64_t> done_{0};

    mutable std::mutex lock_;
    VideoPicture picture_; // guarded by lock_
    std::string error_;    // guarded by lock_

    // Worker only.
    video::SequentialFrameReader reader_;
    std::string path_;
    int64_t member_offset_ = 0;
    int64_t member_length_ = -1;

    // Last: stopped (and joined) first.
    platform::SerialWorker worker_{{"PlaybackVideo", platform::ThreadRole::Normal, {}, {}}};
};

} // namespace sonavirex::app
