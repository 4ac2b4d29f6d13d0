/*
 * Writes overlay pictures as numbered PNG files in one folder. takeDue tells the caller when one
 * is due, and write stores it under the next free number.
 */
#include "tools/cli/snapshot_writer.h"

#include "tools/cli/png_writer.h"

#include <cstdio>

namespace sonavirex::cli {

SnapshotWriter::SnapshotWriter(std::string folder, double every_s, std::string title)
    : folder_(std::move(folder)), title_(std::move(title)), every_s_(every_s), next_s_(every_s) {}

// next_s_ starts at one period, so nothing is due at 0. Every 2 s, calls at 2.3 and 9 are both due
// and move the next time to 4, then 6, so after a gap the later calls stay due until the schedule
// has caught up.
bool SnapshotWriter::takeDue(double elapsed_s) {
    if (elapsed_s < next_s_) {
        return false;
    }
    next_s_ += every_s_;
    return true;
}

bool SnapshotWriter::write(const OverlayPicture& picture, std::string& error) {
    if (picture.empty()) {
        error = "no camera picture yet";
        return false;
    }
    char number[16];
    // The number is padded to three digits: 7 gives "007", and 1000 gives "1000".
    std::snprintf(number, sizeof number, "%03d", written_);
    const std::string path = folder_ + "/snapshot-" + number + ".png";
    const std::string title = title_.empty() ? std::string() : title_ + " " + number;
    if (!writeRgbPng(path, picture.pixels(), picture.width(), picture.height(), error, title)) {
        return false;
    }
    // The counter moves only after a write succeeds, so a failed write leaves its number for the
    // next one.
    ++written_;
    last_path_ = path;
    return true;
}

} // namespace sonavirex::cli
