/*
 * Decodes the project's video for the newest requested time on one worker thread and hands each
 * picture to other threads as a copy under lock_. open, close and show only bump or read
 * generation_ and post jobs; decodeWanted compares the generation captured at posting with the
 * current one, so a decode queued before a later open or close does nothing. wanted_s_ always
 * holds the newest time, and show_queued_ allows at most one pending show job. posted_ and done_
 * count jobs for idle(), and pictures_ grows whenever the published picture changes or is dropped.
 */
#include "app/playback/playback_video.h"

#include "infra/log/diagnostic_log.h"

namespace sonavirex::app {

PlaybackVideo::PlaybackVideo() = default;

PlaybackVideo::~PlaybackVideo() {
    // Bumping the generation first makes any decode still queued return at once before stop()
    // joins the worker.
    generation_.fetch_add(1);
    worker_.stop();
}

void PlaybackVideo::post(platform::SerialWorker::Job job) {
    posted_.fetch_add(1);
    if (!worker_.post([this, job = std::move(job)] {
            job();
            done_.fetch_add(1);
        })) {
        // A job the worker does not accept still counts as done, so idle() can become true again.
        done_.fetch_add(1);
    }
}

void PlaybackVideo::open(const std::string& path, int64_t member_offset, int64_t member_length) {
    const uint64_t gen = generation_.fetch_add(1) + 1;
    post([this, path, member_offset, member_length, gen] {
        dropPicture();
        std::string error;
        path_ = path;
        member_offset_ = member_offset;
        member_length_ = member_length;
        if (!reader_.open(path, error, member_offset, member_length)) {
            log("Playback video: %s\n", error.c_str());
        }
        {
            std::lock_guard lock(lock_);
            error_ = error;
        }
        decodeWanted(gen);
    });
}

void PlaybackVideo::close() {
    generation_.fetch_add(1);
    post([this] {
        reader_.close();
        path_.clear();
        dropPicture();
    });
}

void PlaybackVideo::show(double video_time_s) {
    wanted_s_.store(video_time_s, std::memory_order_release);
    // When a show job is already queued, only wanted_s_ changes, and that job reads the new time.
    if (show_queued_.exchange(true)) {
        return; // the queued job takes the newest time
    }
    const uint64_t gen = generation_.load();
    post([this, gen] {
        // The flag is cleared before decoding, so a show arriving during this decode queues
        // another job for its newer time.
        show_queued_.store(false);
        decodeWanted(gen);
    });
}

void PlaybackVideo::decodeWanted(uint64_t gen) {
    if (generation_.load() != gen || !reader_.isOpen()) {
        return;
    }
    const double t = wanted_s_.load(std::memory_order_acquire);
    const double shown = reader_.pictureTime_s();
    // Example: with a picture at 10 s, a request for 9 s is back, 12.5 s is far (more than
    // kFarAhead_s ahead), and 11 s decodes on from 10 s.
    const bool back = shown > 0.0 && t < shown;
    const bool far = shown >= 0.0 && t > shown + kFarAhead_s;
    // A failed rewind reopens the file only when going back; a far jump that cannot rewind decodes
    // forward from where the reader stands.
    if ((back || far) && !reader_.rewindTo(t) && back) {
        // A file that cannot seek is read again from its start.
        std::string error;
        if (!reader_.open(path_, error, member_offset_, member_length_)) {
            log("Playback video: %s\n", error.c_str());
            return;
        }
    }
    if (reader_.pictureAt(t)) {
        publish();
    }
}

void PlaybackVideo::publish() {
    const size_t bytes = size_t(reader_.width()) * size_t(reader_.height()) * 3;
    {
        std::lock_guard lock(lock_);
        picture_.bgr.assign(reader_.bgr(), reader_.bgr() + bytes);
        picture_.width = reader_.width();
        picture_.height = reader_.height();
        picture_.time_s = reader_.pictureTime_s();
    }
    pictures_.fetch_add(1, std::memory_order_acq_rel);
}

void PlaybackVideo::dropPicture() {
    {
        std::lock_guard lock(lock_);
        picture_.bgr.clear();
        picture_.width = 0;
        picture_.height = 0;
        picture_.time_s = -1.0;
    }
    pictures_.fetch_add(1, std::memory_order_acq_rel);
}

bool PlaybackVideo::copyPicture(VideoPicture& into) const {
    std::lock_guard lock(lock_);
    if (picture_.bgr.empty()) {
        return false;
    }
    into.bgr.assign(picture_.bgr.begin(), picture_.bgr.end());
    into.width = picture_.width;
    into.height = picture_.height;
    into.time_s = picture_.time_s;
    return true;
}

std::string PlaybackVideo::error() const {
    std::lock_guard lock(lock_);
    return error_;
}

} // namespace sonavirex::app
