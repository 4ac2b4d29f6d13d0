/*
 * Provides two sample providers with the same frame-indexed read: one reads a raw frame file in
 * place with pread, and one serves a vector held in memory. Both return zeros before frame 0 and
 * past the end, so callers can read any window without clamping it first.
 */
#include "audio/simulator/sound_samples.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace sonavirex::audio {

SoundFile::~SoundFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Any previous descriptor is closed first, and after a failed open fd_ is negative so isOpen()
// reports false.
bool SoundFile::open(const std::string& path) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

void SoundFile::read(int64_t first, int count, int16_t* out) {
    // Zero-filling first means every early return and every short read leaves silence in place.
    std::fill(out, out + count, int16_t{0});
    // Frames before 0 are silence, as are frames no file can hold (their byte
    // offset would not fit an off_t).
    if (fd_ < 0 || count <= 0 || first <= -static_cast<int64_t>(count) ||
        first > std::numeric_limits<off_t>::max() / 4 - count) {
        return;
    }
    // Frames before 0 are skipped in out; for example, first = -3 and count = 10 fill out[3..9]
    // from file frames 0..6.
    const int skip = first < 0 ? static_cast<int>(-first) : 0;
    const int64_t start = first + skip;
    const int frames = count - skip;
    bytes_.resize(static_cast<size_t>(frames) * 4);
    size_t got = 0;
    // pread may return fewer bytes than asked, so the loop continues from the bytes already
    // received.
    while (got < bytes_.size()) {
        const ssize_t n = ::pread(fd_, bytes_.data() + got, bytes_.size() - got,
                                  static_cast<off_t>(start * 4 + static_cast<int64_t>(got)));
        if (n <= 0) {
            break; // end of file or an error: the rest stays silent
        }
        got += static_cast<size_t>(n);
    }
    // Only complete 4-byte frames are decoded, and bytes 2 and 3 of each frame are ignored.
    for (size_t i = 0; i + 4 <= got; i += 4) {
        out[skip + static_cast<int>(i / 4)] =
            static_cast<int16_t>(static_cast<uint16_t>(bytes_[i] | (bytes_[i + 1] << 8)));
    }
}

void MemorySound::read(int64_t first, int count, int16_t* out) {
    for (int i = 0; i < count; ++i) {
        const int64_t k = first + i;
        // Any index outside the vector, negative or past the end, yields 0.
        out[i] = k >= 0 && k < static_cast<int64_t>(samples_.size())
                     ? samples_[static_cast<size_t>(k)]
                     : int16_t{0};
    }
}

} // namespace sonavirex::audio
