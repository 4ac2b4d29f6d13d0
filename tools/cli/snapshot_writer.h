#pragma once

// The snapshots of a live run: FOLDER/snapshot-NNN.png, numbered from 000,
// the overlay picture once per period of the run's clock (and once more at
// its end, at the caller's word).

#include "tools/cli/overlay_picture.h"

#include <string>

namespace sonavirex::cli {

class SnapshotWriter {
public:
    // title: each picture's "Title" text, followed by " NNN" (empty: none).
    SnapshotWriter(std::string folder, double every_s, std::string title = {});

    // True when a snapshot is due at elapsed_s; the next one is then due one
    // period later.
    bool takeDue(double elapsed_s);

    // Writes the picture as the next snapshot. False with the reason in error
    // (no picture yet, or the file cannot be written); the number is used
    // only by a snapshot that was written.
    bool write(const OverlayPicture& picture, std::string& error);

    // The path of the snapshot written last.
    const std::string& lastPath() const { return last_path_; }
    int written() const { return written_; }

private:
    std::string folder_;
    std::string title_;
    double every_s_;
    double next_s_;
    int written_ = 0;
    std::string last_path_;
};

} // namespace sonavirex::cli
