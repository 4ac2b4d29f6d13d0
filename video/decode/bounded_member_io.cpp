/*
 * Presents one byte range of a file to FFmpeg as a seekable, read-only stream. open checks the
 * range against the file's size and creates an AVIOContext whose read and seek callbacks receive
 * this object as opaque. position_ is the only cursor: each read seeks the file to offset_ +
 * position_, and seek only changes position_.
 */
#include "video/decode/bounded_member_io.h"

#include <fcntl.h>
#include <sys/stat.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace sonavirex::video {
namespace {

// Size of the buffer that FFmpeg reads through.
constexpr int kBufferBytes = 64 * 1024;

} // namespace

BoundedMemberIo::~BoundedMemberIo() {
    close();
}

bool BoundedMemberIo::open(const std::string& path, int64_t offset, int64_t length) {
    close();
    // The file is opened before the range is checked, because the check needs its size from fstat.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // The member must be non-empty and end at or before the end of the file. For example, with a
    // 1000-byte file, offset 900 and length 200 fail.
    if (!file || ::fstat(file.fd(), &status) != 0 || offset < 0 || length <= 0 ||
        offset > status.st_size || length > status.st_size - offset) {
        return false;
    }
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    if (buffer == nullptr) {
        return false;
    }
    // The write flag is 0, so the context is read-only, and this object is passed as opaque to
    // both callbacks.
    context_ = avio_alloc_context(buffer, kBufferBytes, 0, this, &BoundedMemberIo::read, nullptr,
                                  &BoundedMemberIo::seek);
    if (context_ == nullptr) {
        // Until the context exists, the buffer belongs to this function.
        av_free(buffer);
        return false;
    }
    file_ = std::move(file);
    offset_ = offset;
    length_ = length;
    position_ = 0;
    return true;
}

void BoundedMemberIo::close() {
    if (context_ != nullptr) {
        // The context's current buffer is freed rather than the one that open allocated, since
        // FFmpeg may have replaced it.
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
    file_.close();
    // Resetting length_ to 0 makes any later read report end of file.
    offset_ = length_ = position_ = 0;
}

int BoundedMemberIo::read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<BoundedMemberIo*>(opaque);
    const int64_t left = self->length_ - self->position_;
    if (left <= 0) {
        return AVERROR_EOF;
    }
    // With length 100, position 90 and a request of 64, only 10 bytes are read.
    const int64_t wanted = size < left ? size : left;
    // Seeking before every read keeps the file's own offset irrelevant to the result.
    if (self->file_.seek(self->offset_ + self->position_) < 0) {
        return AVERROR(EIO);
    }
    const int64_t got = self->file_.read(buffer, static_cast<size_t>(wanted));
    if (got < 0) {
        return AVERROR(EIO);
    }
    // A short file ends the member early and is reported as end of file.
    if (got == 0) {
        return AVERROR_EOF;
    }
    self->position_ += got;
    return static_cast<int>(got);
}

int64_t BoundedMemberIo::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<BoundedMemberIo*>(opaque);
    int64_t target = 0;
    // AVSEEK_FORCE is masked off because it only modifies the other modes.
    switch (whence & ~AVSEEK_FORCE) {
    // A size query returns the member's length and does not move the position.
    case AVSEEK_SIZE:
        return self->length_;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = self->position_ + offset;
        break;
    case SEEK_END:
        target = self->length_ + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // Seeking exactly to the end is allowed; the next read then returns end of file.
    if (target < 0 || target > self->length_) {
        return AVERROR(EINVAL);
    }
    self->position_ = target;
    return target;
}

} // namespace sonavirex::video
