/*
 * Lets callers pass every composed picture without checking any state. add opens the video at the
 * size of the first picture, passes on pictures of that size and sends null for any other size so
 * the last one repeats. The first error sets failed_, after which add does nothing; finish turns
 * the state into one result and one message.
 */
#include "tools/cli/annotated_video_writer.h"

namespace sonavirex::cli {

AnnotatedVideoWriter::AnnotatedVideoWriter(std::string path, int frame_rate)
    : path_(std::move(path)), frame_rate_(frame_rate) {}

void AnnotatedVideoWriter::add(double elapsed_s, const OverlayPicture* picture) {
    if (!wanted() || failed_) {
        return;
    }
    if (picture != nullptr && !video_.isOpen() &&
        !video_.open(path_, picture->width(), picture->height(), frame_rate_, error_)) {
        failed_ = true;
        return;
    }
    // Before the first picture there is no size to open with. Once the video opens at time t,
    // advanceTo writes frames up to t from the start picture.
    if (!video_.isOpen()) {
        return;
    }
    const bool fits = picture != nullptr && picture->width() == video_.pictureWidth() &&
                      picture->height() == video_.pictureHeight();
    if (!video_.advanceTo(elapsed_s, fits ? picture->pixels() : nullptr)) {
        // The encoder's error is sticky: finish() reports it.
        failed_ = true;
    }
}

bool AnnotatedVideoWriter::finish(double elapsed_s, std::string& error) {
    if (!wanted()) {
        return true;
    }
    if (!video_.isOpen()) {
        // Without an open video the cause is either the stored open failure or that no picture
        // ever came.
        error = failed_ ? error_ : "no annotated video: no camera picture arrived";
        return false;
    }
    return video_.finish(elapsed_s, error);
}

} // namespace sonavirex::cli
