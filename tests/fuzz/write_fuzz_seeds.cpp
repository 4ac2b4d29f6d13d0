// Writes seed inputs for the fuzzers of the configuration record, the
// project thumbnail and the hand-over messages with the program's own
// writers, so every seed is something the program itself produces.
#include "array/layouts/array_layouts.h"
#include "device/protocol/array_config_record.h"
#include "storage/session/thumbnail_bmp.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace sonavirex;

bool writeRecord(const std::string& path, const device::ArrayConfigRecord& record) {
    std::array<uint8_t, device::kFlashRecordBytes> bytes{};
    std::string error;
    if (!device::encodeArrayConfigRecord(record, bytes, error) ||
        !device::writeFlashConfigFile(path, bytes, error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

bool writeRecords(const std::string& folder) {
    bool good = true;
    device::ArrayConfigRecord bare;
    bare.serial_number = 1234;
    bare.revision = 3;
    good &= writeRecord(folder + "/no-geometry.SXFlashConfig", bare);

    device::ArrayConfigRecord cameras = bare;
    cameras.meteo_board = device::kMeteoBoardMs5607Hdc2080;
    for (int i = 0; i < 3; ++i) {
        device::CameraModeEntry mode;
        mode.vendor_id = 0x046d;
        mode.product_id = static_cast<uint16_t>(0x0800 + i);
        mode.width = static_cast<int16_t>(640 * (i + 1));
        mode.height = static_cast<int16_t>(480 * (i + 1));
        mode.frame_rate = 30;
        mode.values = {0.0f, 1.0f, 0.5f, 0.5f, 1.2f, 1.2f, 0.01f, -0.02f};
        cameras.camera_modes.push_back(mode);
    }
    good &= writeRecord(folder + "/cameras.SXFlashConfig", cameras);

    // One record per built-in layout (planar: format 8), one lifted out of
    // the plane (format 12) and one on the int16 grid (format 6).
    for (const array::ArrayLayout& layout : array::builtInLayouts()) {
        device::ArrayConfigRecord record = cameras;
        device::RecordGeometry geometry;
        geometry.mic_array_id = layout.micArrayId;
        geometry.family64 = layout.family == array::DeviceFamily::Channels64;
        geometry.positions = layout.positions();
        record.geometry = geometry;
        const std::string name = folder + "/layout-" + std::to_string(layout.micCount());
        good &= writeRecord(name + ".SXFlashConfig", record);
        if (layout.micCount() == 16) {
            for (size_t i = 0; i < geometry.positions.size(); ++i) {
                record.geometry->positions[i].z = 0.01f * static_cast<float>(i % 3);
            }
            good &= writeRecord(name + "-3d.SXFlashConfig", record);
            for (auto& p : record.geometry->positions) {
                p = {static_cast<float>(static_cast<int>(p.x * 10000)) / 10000.0f,
                     static_cast<float>(static_cast<int>(p.y * 10000)) / 10000.0f, 0.0123f};
            }
            record.geometry->format = 6;
            good &= writeRecord(name + "-grid.SXFlashConfig", record);
        }
    }
    return good;
}

bool writeThumbnails(const std::string& folder) {
    bool good = true;
    const std::array<std::pair<int, int>, 3> sides{{{1, 1}, {3, 2}, {16, 9}}};
    for (const auto& [width, height] : sides) {
        storage::ThumbnailImage image;
        image.width = width;
        image.height = height;
        image.bgra.resize(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < image.bgra.size(); ++i) {
            image.bgra[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(i * 37);
        }
        const std::string path =
            folder + "/thumbnail-" + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
        if (!storage::writeThumbnailBmp(path, image)) {
            std::fprintf(stderr, "%s: not written\n", path.c_str());
            good = false;
        }
    }
    return good;
}

// The messages a second start sends (see handOverToRunningInstance).
bool writeHandOvers(const std::string& folder) {
    const std::array<std::pair<const char*, std::string>, 4> messages{{
        {"restore", "restore"},
        {"done", "done"},
        {"open-project", "open\n/home/user/Measurements/Pump 3.Sonavirex"},
        {"open-folder", "open\n/home/user/Measurements/2026-12-13 Hall/Take 1"},
    }};
    for (const auto& [name, message] : messages) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out << message;
        if (!out) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    for (const char* name : {"flash_config_record", "thumbnail_bmp", "hand_over_message"}) {
        std::filesystem::create_directories(root + "/" + name);
    }
    const bool good = writeRecords(root + "/flash_config_record") &&
                      writeThumbnails(root + "/thumbnail_bmp") &&
                      writeHandOvers(root + "/hand_over_message");
    return good ? 0 : 1;
}
