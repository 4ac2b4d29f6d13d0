#pragma once

// The annotated video of a live run, fed with the overlay pictures as they
// are composed. The video opens with the first picture, at its size; a
// picture of another size later (the camera changed its mode) is left out and
// the video repeats the last one. The first failure sticks and is reported by
// finish().

#include "tools/cli/annotated_video.h"
#include "tools/cli/overlay_picture.h"

#include <string>

namespace sonavirex::cli {

class AnnotatedVideoWriter {
public:
    // path "": no video is wanted, and every call does nothing.
    AnnotatedVideoWriter(std::string path, int frame_rate);

    bool wanted() const { return !path_.empty(); }

    // Writes the frames due before elapsed_s, then takes picture (null: no
    // new picture) for the frames after.
    void add(double elapsed_s, const OverlayPicture* picture);

    // Writes the frames due up to elapsed_s and the trailer. False with the
    // reason in error: the video failed, or no picture ever came.
    bool finish(double elapsed_s, std::string& error);

    const std::string& path() const { return path_; }
    const AnnotatedVideo& video() const { return video_; }
    int frameRate() const { return frame_rate_; }

private:
    std::string path_;
    int frame_rate_;
    AnnotatedVideo video_;
    bool failed_ = false;
    std::string error_; // why the video could not be opened
};

} // namespace sonavirex::cli
