/*
 * Keeps the latest BGR picture in two slots of one block. write copies into slot write_index_ and
 * flips the index. copyLatest copies out the other slot, which is the one written last. Every
 * member is read and written under mutex_. Rejected pictures are counted, and only the first of an
 * unbroken run of rejections is logged.
 */
#include "video/capture/video_frame_ring.h"

#include "infra/log/diagnostic_log.h"

#include <cstring>
#include <limits>

namespace sonavirex::video {

bool VideoFrameRing::allocate(int width, int height) {
    std::lock_guard lock(mutex_);
    frame_count_ = 0;
    write_index_ = 0;
    dropping_ = false;
    // width x height may be at most UINT32_MAX / 6, so two slots at 3 bytes per pixel stay within
    // 32 bits. 1920 x 1080 = 2073600 pixels passes easily.
    if (width <= 0 || height <= 0 ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) >
            std::numeric_limits<uint32_t>::max() / 6) {
        slots_.reset();
        width_ = height_ = 0;
        frame_bytes_ = 0;
        return false;
    }
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    // The block is kept when the byte count stays the same (640 x 480 and 480 x 640 both need
    // 921600). The counters are reset above in either case.
    if (bytes != frame_bytes_ || slots_.empty()) {
        if (!slots_.allocate(bytes * 2)) {
            width_ = height_ = 0;
            frame_bytes_ = 0;
            return false;
        }
    }
    width_ = width;
    height_ = height;
    frame_bytes_ = bytes;
    return true;
}

bool VideoFrameRing::write(const uint8_t* bgr, size_t bytes) {
    std::lock_guard lock(mutex_);
    if (bgr == nullptr || frame_bytes_ == 0 || bytes != frame_bytes_) {
        // dropped_ is never reset, either by allocate or by clear, so it counts drops over the
        // ring's whole life.
        ++dropped_;
        if (!dropping_) {
            dropping_ = true;
            log("Video frame of %zu bytes dropped: the ring holds %i x %i (%zu bytes)\n", bytes,
                width_, height_, frame_bytes_);
        }
        return false;
    }
    // A picture that is accepted ends the run, so the next drop is logged again.
    dropping_ = false;
    std::memcpy(slots_.data() + static_cast<size_t>(write_index_) * frame_bytes_, bgr, bytes);
    // The index alternates 0, 1, 0, ...
    write_index_ = (write_index_ + 1) % 2;
    ++frame_count_;
    return true;
}

uint64_t VideoFrameRing::copyLatest(uint8_t* destination, size_t capacity, int& width,
                                    int& height) const {
    std::lock_guard lock(mutex_);
    width = width_;
    height = height_;
    // width and height are set even when 0 is returned.
    if (frame_count_ == 0 || destination == nullptr || capacity < frame_bytes_) {
        return 0;
    }
    // The slot written last is the one before write_index_. After the first write write_index_ is
    // 1, so slot 0 is read.
    const int last = (write_index_ + 1) % 2;
    std::memcpy(destination, slots_.data() + static_cast<size_t>(last) * frame_bytes_,
                frame_bytes_);
    return frame_count_;
}

// Keeps the size, the slots and dropped_.
void VideoFrameRing::clear() {
    std::lock_guard lock(mutex_);
    frame_count_ = 0;
    write_index_ = 0;
}

uint64_t VideoFrameRing::frameCount() const {
    std::lock_guard lock(mutex_);
    return frame_count_;
}

uint64_t VideoFrameRing::droppedCount() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

int VideoFrameRing::width() const {
    std::lock_guard lock(mutex_);
    return width_;
}

int VideoFrameRing::height() const {
    std::lock_guard lock(mutex_);
    return height_;
}

size_t VideoFrameRing::frameBytes() const {
    std::lock_guard lock(mutex_);
    return frame_bytes_;
}

} // namespace sonavirex::video
