#pragma once

#include "platform/aligned_memory.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace sonavirex::video {

// The camera's latest pictures: two slots of width x height x 3 bytes (packed
// BGR) in one block. The capture thread writes the current slot and advances;
// readers (display, encoder) copy the slot written last out under the same
// lock and work on their copy, so a slot is never overwritten while it is read
// and no reader holds the lock while it works. One lock guards slots and
// size: nobody ever holds it while taking another.
class VideoFrameRing {
public:
    // Sizes the slots (allocates only when the size changes) and forgets the
    // frames. False, with the ring empty, for a bad size or no memory.
    bool allocate(int width, int height);

    // Capture thread: copies one picture into the current slot. A picture whose
    // byte count is not width x height x 3 is dropped (false); the first drop
    // of a run is logged with the sizes.
    bool write(const uint8_t* bgr, size_t bytes);

    // Copies the slot written last into destination (capacity bytes). Returns
    // the frame counter of that picture (1 for the first), or 0 when no picture
    // has arrived or destination is too small; width and height are set either way.
    uint64_t copyLatest(uint8_t* destination, size_t capacity, int& width, int& height) const;

    // Forgets the pictures (the counter starts again at 0); keeps the slots.
    void clear();

    uint64_t frameCount() const;
    uint64_t droppedCount() const;
    int width() const;
    int height() const;
    size_t frameBytes() const;

private:
    mutable std::mutex mutex_;
    platform::AlignedArray<uint8_t> slots_; // guarded by mutex_
    int width_ = 0;                         // guarded by mutex_
    int height_ = 0;                        // guarded by mutex_
    size_t frame_bytes_ = 0;                // guarded by mutex_
    int write_index_ = 0;                   // guarded by mutex_
    uint64_t frame_count_ = 0;              // guarded by mutex_
    uint64_t dropped_ = 0;                  // guarded by mutex_
    bool dropping_ = false;                 // guarded by mutex_
};

} // namespace sonavirex::video
