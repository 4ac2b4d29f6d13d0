// Writes seed inputs for the fuzzers with the program's own writers (and
// the emulated array's own packets), so every seed is something the
// program or the device itself produces.
#include "array/layouts/array_layouts.h"
#include "audio/simulator/simulator_sounds.h"
#include "device/emulator/emulated_array.h"
#include "device/protocol/array_config_record.h"
#include "device/protocol/command_packets.h"
#include "infra/settings/settings_store.h"
#include "storage/comments/comments_file.h"
#include "storage/container/project_container.h"
#include "storage/project/mic_array_ids.h"
#include "storage/project/project_file.h"
#include "storage/record/audio_record_writer.h"
#include "storage/session/thumbnail_bmp.h"
#include "storage/support/wire_stream.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace sonavirex;

// Encodes the record into a fixed-size flash image and writes it out; because of the
// short-circuit, nothing is written when encoding fails. Either failure prints the path with the
// error text and returns false, which callers fold into their flag.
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

// Each record is built from the one before it: a bare one with only serial number and revision,
// then one adding a meteo board and camera modes, then one geometry record per built-in layout.
// Every write is attempted even after a failure, because results are combined with &= instead of
// returning early.
bool writeFlashRecords(const std::string& folder) {
    bool good = true;
    device::ArrayConfigRecord bare;
    bare.serial_number = 1234;
    bare.revision = 3;
    good &= writeRecord(folder + "/no-geometry.SXFlashConfig", bare);

    device::ArrayConfigRecord cameras = bare;
    cameras.meteo_board = device::kMeteoBoardMs5607Hdc2080;
    // Three modes with distinct product ids and sizes that scale with i + 1; for example, i = 2
    // gives 1920 x 1440 at 30 frames per second.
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
        // Copying from cameras keeps the meteo board and all three camera modes in every geometry
        // seed.
        device::ArrayConfigRecord record = cameras;
        device::RecordGeometry geometry;
        geometry.mic_array_id = layout.micArrayId;
        // The flag is set only for layouts of the 64-channel family.
        geometry.family64 = layout.family == array::DeviceFamily::Channels64;
        geometry.positions = layout.positions();
        record.geometry = geometry;
        const std::string name = folder + "/layout-" + std::to_string(layout.micCount());
        good &= writeRecord(name + ".SXFlashConfig", record);
        // Only 16-mic layouts get the two extra variants. They edit the same record in place after
        // the planar seed is written, so the order of the three writes decides what each file
        // holds.
        if (layout.micCount() == 16) {
            for (size_t i = 0; i < geometry.positions.size(); ++i) {
                // z cycles through 0, 0.01 and 0.02 by mic index; for example, mic 4 gets 0.01
                // because 4 % 3 is 1.
                record.geometry->positions[i].z = 0.01f * static_cast<float>(i % 3);
            }
            good &= writeRecord(name + "-3d.SXFlashConfig", record);
            // x and y are truncated toward zero to four decimals (0.12345 becomes 0.1234), and
            // every z becomes the same 0.0123.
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

// Writes three sizes through the program's own thumbnail writer, the smallest a single pixel.
bool writeThumbnails(const std::string& folder) {
    bool good = true;
    const std::array<std::pair<int, int>, 3> sides{{{1, 1}, {3, 2}, {16, 9}}};
    for (const auto& [width, height] : sides) {
        storage::ThumbnailImage image;
        image.width = width;
        image.height = height;
        image.bgra.resize(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < image.bgra.size(); ++i) {
            // Every fourth byte (the alpha) is zero, and the rest take i * 37 wrapped to eight
            // bits; for example, byte 5 is 185, byte 6 is 222 and byte 8 is 296 - 256 = 40.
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
    // Each pair is a file name and its exact contents; the open messages put a path on the line
    // after the word open.
    const std::array<std::pair<const char*, std::string>, 4> messages{{
        {"restore", "restore"},
        {"done", "done"},
        {"open-project", "open\n/home/user/Measurements/Pump 3.Sonavirex"},
        {"open-folder", "open\n/home/user/Measurements/2026-12-13 Hall/Take 1"},
    }};
    for (const auto& [name, message] : messages) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out << message;
        // Stops at the first failed write, unlike the other writers, which carry on and report at
        // the end.
        if (!out) {
            return false;
        }
    }
    return true;
}

// The result is the stream state after both open and write, so a file that could not be opened
// also reports false.
bool writeBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// What the emulated array sends: control reads with status packets (sensors
// present, missing, faulted) and audio transfers of the 64-channel family,
// whose payloads carry the telemetry too.
bool writeDeviceReads(const std::string& folder) {
    // Pairs a seed-name suffix with the telemetry the emulator reports.
    struct Case {
        const char* name;
        device::EmulatedTelemetry telemetry;
    };
    // In one case all four sensor readings are marked absent; in another, fault flags are set
    // together with chosen readings.
    device::EmulatedTelemetry missing;
    missing.ms5607_temperature = device::kNoSensor;
    missing.ms5607_pressure = device::kNoSensor;
    missing.hdc2080_humidity = device::kNoSensor;
    missing.hdc2080_temperature = device::kNoSensor;
    device::EmulatedTelemetry faulted;
    faulted.fault_flags = 3;
    faulted.ms5607_temperature = -4000;
    faulted.hdc2080_humidity = 10000;
    bool good = true;
    for (const Case& c :
         {Case{"sensors", {}}, Case{"no-sensors", missing}, Case{"faulted", faulted}}) {
        // Each case gets a fresh emulated array with the default 64-mic layout and three packets
        // per transfer, so one audio read can hold several packets.
        device::EmulatorConfig config;
        config.layout = array::defaultLayoutForMicCount(64);
        config.packets_per_transfer = 3;
        config.telemetry = c.telemetry;
        device::EmulatedArray array(config);
        const auto found = array.enumerate();
        // Opens the first enumerated device. If none is found or opening fails, the function
        // returns false without writing the remaining cases.
        auto handle = found.empty() ? nullptr : array.open(found.front());
        if (!handle) {
            return false;
        }
        std::vector<uint8_t> read(4096);
        device::PacketBuffer packet;
        // The builder fills the packet buffer and returns the command's length; the buffer and the
        // size variable are reused for the start command below.
        uint16_t size = device::buildGetStatus(1, packet);
        handle->bulkWrite(device::kCommandEndpoint, packet.data(), size, 100);
        // Reads up to the full 4096-byte buffer from the control endpoint; only a positive count
        // is written, and exactly that many bytes.
        int got = handle->bulkRead(device::kControlEndpoint, read.data(), 4096, 200);
        good &= got > 0 && writeBytes(folder + "/status-" + c.name, read.data(), size_t(got));

        // The clock divider comes from the 64-channel family at 48000 Hz, matching the layout
        // chosen above.
        const auto clock = device::clockSettingFor(array::DeviceFamily::Channels64, 48000);
        size = device::buildStartAudio(2, clock.divider, packet);
        handle->bulkWrite(device::kCommandEndpoint, packet.data(), size, 100);
        // The first audio transfer comes from the first audio endpoint after the start command.
        got = handle->bulkRead(device::inEndpoint(0), read.data(), 4096, 200);
        good &= got > 0 && writeBytes(folder + "/audio-" + c.name, read.data(), size_t(got));
    }
    return good;
}

// Short records of a 16- and a 64-channel array, written by the recorder.
bool writeRecords(const std::string& folder, int sets) {
    bool good = true;
    for (const char* model : {"KV16.A", "KV64.D"}) {
        const array::ArrayLayout& layout = storage::fixture::layoutNamed(model);
        storage::fixture::Mic0Sine sine(0.5, 1000.0);
        storage::fixture::WireStream wire(layout, sine);
        storage::RecordEvents events;
        storage::CAudioRecordWriter writer(storage::fixture::headerFor(layout), events);
        const std::string path = folder + "/" + model + ".SXA";
        good &= writer.openWrite(path) && writer.writeHeader();
        for (int i = 0; i < sets; ++i) {
            good &= writer.appendPacket(wire.next().data());
        }
        good &= writer.close();
    }
    return good;
}

std::vector<storage::CommentItem> someComments() {
    std::vector<storage::CommentItem> comments;
    // The texts cover a plain word, an embedded CR LF, and non-ASCII characters, including one
    // beyond the basic plane that UTF-16 stores as a surrogate pair.
    const std::array<std::u16string, 3> texts{u"Pump", u"Valve 2\r\nleaks here",
                                              u"\u00c4u\u00dfere Wand \U0001F50A"};
    for (size_t i = 0; i < texts.size(); ++i) {
        storage::CommentItem c;
        c.text = texts[i];
        // Across the three comments, x is 0, 0.25 and 0.5, y is -0.5, -0.1 and 0.3, and start
        // times are 0, 1500 and 3000 ms.
        c.x = 0.25f * static_cast<float>(i);
        c.y = -0.5f + 0.4f * static_cast<float>(i);
        c.mode = static_cast<int>(i) % storage::kCommentModes;
        c.start_ms = 1500 * static_cast<uint32_t>(i);
        // Only the second comment has a finite duration; the others use the endless marker.
        c.duration_ms = i == 1 ? 2000 : storage::kEndlessDuration_ms;
        comments.push_back(c);
    }
    return comments;
}

bool writeComments(const std::string& folder) {
    const std::vector<storage::CommentItem> all = someComments();
    bool good = true;
    // Writes every prefix of the list, from the empty list (comments-0) up to all three.
    for (size_t n = 0; n <= all.size(); ++n) {
        const std::vector<storage::CommentItem> some(all.begin(), all.begin() + long(n));
        const std::vector<uint8_t> bytes = storage::encodeCommentsFile(some);
        good &= writeBytes(folder + "/comments-" + std::to_string(n) + ".SXSUB", bytes.data(),
                           bytes.size());
    }
    return good;
}

// A container packed from a small loose project, and the same container
// after an update appended new members and a second trailer.
bool writeContainers(const std::string& folder, const std::string& scratch) {
    std::filesystem::create_directories(scratch);
    for (const char* name : {"/Take.Sonavirex", "/Updated.Sonavirex"}) {
        std::filesystem::remove(folder + name); // a container is never replaced
    }
    // All loose members share this stem and differ only by extension; the stem is what
    // createContainer takes.
    const std::string base = scratch + "/Take";
    std::vector<uint8_t> video(700, 0x11);
    bool good = writeBytes(base + ".AVI", video.data(), video.size());
    // Writes one set for both models into scratch; only the 16-channel record becomes the take's
    // record, matching the KV16.A mic array id in the project info.
    good &= writeRecords(scratch, 1);
    // This overload of copy_file throws if the source is missing or the target already exists,
    // rather than returning false.
    std::filesystem::copy_file(scratch + "/KV16.A.SXA", base + ".SXA");
    storage::ThumbnailImage image;
    image.width = 2;
    image.height = 2;
    image.bgra.assign(16, 0x80);
    good &= storage::writeThumbnailBmp(base + ".BMP", image);
    const std::vector<uint8_t> comments = storage::encodeCommentsFile(someComments());
    good &= writeBytes(base + ".SXSUB", comments.data(), comments.size());
    storage::ProjectInfo info;
    info.time = "04:25:18";
    info.date = "12/10/26";
    info.fileTime = 134098000000000000;
    info.micArrayId = storage::kMicArrayKV16A;
    info.duration_s = 1.0; // the shortest take kept
    info.sampleRate_hz = 48000;
    info.frameSize = 1024;
    info.soundSpeed_mps = 343.0;
    info.baseDistance_m = 2.0;
    info.camera.valid = true;
    info.camera.width = 640;
    info.camera.height = 480;
    info.camera.frameRate = 30;
    info.encoderName = "libx264";
    info.encoderThreads = 1;
    good &= storage::writeSessionProjectFile(base + ".SXProj", info);
    // The output is named without an extension; the copy below expects the result at
    // Take.Sonavirex.
    good &= storage::createContainer(base, folder + "/Take");
    // Stops before updating, since the update works on the container just created.
    if (!good) {
        return false;
    }
    // The update is applied to a copy in scratch, so the first seed stays exactly as created.
    std::filesystem::copy_file(folder + "/Take.Sonavirex", scratch + "/Updated.Sonavirex");
    const std::vector<uint8_t> fewer = storage::encodeCommentsFile({someComments().front()});
    good &= writeBytes(scratch + "/fewer.SXSUB", fewer.data(), fewer.size());
    // Replaces the comments with a one-comment file and gives the thumbnail entry an empty path,
    // so a second trailer follows the first.
    good &= storage::updateContainer(scratch + "/Updated.Sonavirex",
                                     {{storage::MemberType::Comments, scratch + "/fewer.SXSUB"},
                                      {storage::MemberType::Thumbnail, ""}});
    std::filesystem::copy_file(scratch + "/Updated.Sonavirex", folder + "/Updated.Sonavirex");
    return good;
}

// ".SOUND" files of the simulator's own sounds, each behind the ten bytes
// the fuzzer takes as the frame and count to read.
bool writeSounds(const std::string& folder) {
    // Writes each sound with the library, reads it back whole, then rewrites the same path with
    // the ten-byte prefix in front.
    bool good = true;
    int k = 0;
    for (const char* name : {"SIN1000Hz.SOUND", "TX1.SOUND"}) {
        const std::string path = folder + "/" + name;
        std::string error;
        good &= audio::writeSoundFile(path, audio::simulatorSound(name, 48000, 0.02), error);
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // The first seed starts reading at frame 100; the second starts at -3, which reads before
        // the start of the file.
        const int64_t first = k++ == 0 ? 100 : -3;
        std::vector<uint8_t> seed(10);
        // The frame is copied in host byte order, just as the sound fuzzer copies it back out.
        std::memcpy(seed.data(), &first, sizeof first);
        seed[8] = 0x00;
        // The fuzzer computes data[8] | data[9] << 8 = 0 + 2 * 256 = 512, and 512 % 4097 stays
        // 512.
        seed[9] = 0x02; // 512 frames
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        good &= writeBytes(path, seed.data(), seed.size());
    }
    return good;
}

} // namespace

// The settings file as the program saves it at close: the defaults, and
// values a user changed.
bool writeSettings(const std::string& folder) {
    // The defaults are saved first; then a few fields and one recent-file entry are changed, the
    // changed flag is set, and the values are saved to a second file.
    SettingsValues values = defaultSettings("/home/user/Records", "/home/user/Exports");
    bool good = saveSettings(folder + "/seed-defaults.INI", values);
    values.name_prefix = "Hall";
    values.grid_size_x = 96;
    values.grid_size_y = 54;
    values.realtime_frame_size = 2048;
    values.max_threads = 8;
    values.recent_files[0] = "/home/user/Records/SX01012026120000.SXProj";
    values.recent_files_changed = true;
    good &= saveSettings(folder + "/seed-changed.INI", values);
    return good;
}

int main(int argc, char** argv) {
    // A wrong argument count prints usage and exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    // One subfolder per fuzzer corpus, created before any writer runs.
    for (const char* name :
         {"flash_config_record", "thumbnail_bmp", "hand_over_message", "status_telemetry",
          "record_reader", "comments_file", "container_members", "sound_file", "ini_document"}) {
        std::filesystem::create_directories(root + "/" + name);
    }
    // The scratch folder's name includes the process id, so simultaneous runs do not share it.
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("sonavirex-seeds-" + std::to_string(getpid())))
            .string();
    // The && chain stops at the first writer that fails, leaving the later corpora unwritten;
    // scratch is removed either way.
    const bool good =
        writeFlashRecords(root + "/flash_config_record") &&
        writeThumbnails(root + "/thumbnail_bmp") && writeHandOvers(root + "/hand_over_message") &&
        writeDeviceReads(root + "/status_telemetry") && writeRecords(root + "/record_reader", 8) &&
        writeComments(root + "/comments_file") &&
        writeContainers(root + "/container_members", scratch) &&
        writeSounds(root + "/sound_file") && writeSettings(root + "/ini_document");
    std::error_code ec;
    // The error_code overload keeps a cleanup failure from throwing or changing the exit status.
    std::filesystem::remove_all(scratch, ec);
    return good ? 0 : 1;
}
