#include "tools/cli/snapshot_writer.h"

#include "tools/cli/png_writer.h"

#include <cstdio>

namespace sonavirex::cli {

SnapshotWriter::SnapshotWriter(std::string folder, double every_s)
    : folder_(std::move(folder)), every_s_(every_s), next_s_(every_s) {}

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
    char name[32];
    std::snprintf(name, sizeof name, "/snapshot-%03d.png", written_);
    const std::string path = folder_ + name;
    if (!writeRgbPng(path, picture.pixels(), picture.width(), picture.height(), error)) {
        return false;
    }
    ++written_;
    last_path_ = path;
    return true;
}

} // namespace sonavirex::cli
