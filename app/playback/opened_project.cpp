/*
 * Opens a project for playback and checks it before accepting it: locating its files, reading its
 * settings, opening its audio record, and comparing the record's rate, channels and duration with
 * the settings. Each refusal fills reason with one sentence and leaves the object closed, because
 * open starts with close and commits members only after every check passes. The accessors then
 * read the open reader and the stored settings.
 */
#include "app/playback/opened_project.h"

#include "storage/project/mic_array_ids.h"
#include "storage/project/project_file.h"
#include "storage/project/project_rules.h"
#include "storage/record/record_errors.h"
#include "storage/record/record_header.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace sonavirex::app {
namespace {

// A record may end a few frames before the duration its project names (the
// last packet set in flight at stop); more than this is a cut file.
constexpr double kCutTolerance_s = 0.1;

// Only the last path component is shown in reasons.
std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Seconds with three decimals and a unit, as used in the duration reasons.
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", value);
    return text;
}

// Why the header of the record at [offset, offset + size) is refused.
std::string headerProblem(const std::string& path, uint64_t offset) {
    // Re-reads the header bytes from the record's offset in the file so the refusal can say which
    // rule failed.
    std::ifstream file(path, std::ios::binary);
    storage::RecordHeaderBytes bytes{};
    file.seekg(std::streamoff(offset));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) {
        return "its header cannot be read";
    }
    const char* problem = storage::recordHeaderProblem(storage::decodeRecordHeader(bytes.data()));
    return problem != nullptr ? std::string("its header is refused: ") + problem
                              : std::string("its header is refused");
}

} // namespace

// Event receiver for the reader, with no handlers of its own.
class OpenedProject::Events final : public storage::RecordEvents {};

OpenedProject::OpenedProject() : events_(std::make_unique<Events>()) {}

OpenedProject::~OpenedProject() = default;

// The reader is closed before it is released, and every member returns to its empty state, so
// isOpen() is false afterwards.
void OpenedProject::close() {
    if (reader_ != nullptr) {
        reader_->close();
    }
    reader_.reset();
    mics_.clear();
    files_ = {};
    info_ = {};
    path_.clear();
    camera_frame_rate_ = 0;
}

// Closing first means a refused path leaves nothing from an earlier project open.
bool OpenedProject::open(const std::string& path, std::string& reason) {
    close();
    storage::ProjectFiles files;
    if (!storage::locateProject(path, files, reason)) {
        return false;
    }
    storage::ProjectInfo info;
    // current_camera_ is handed to the settings reader, which the header describes as the camera a
    // project without video takes.
    storage::readProjectFile(files.settings, current_camera_, info);
    // Records from arrays that are not built in carry their geometry in
    // the header, so an unknown model is no reason to refuse.
    if (const std::string problem = storage::projectProblem(info, false); !problem.empty()) {
        reason = "its settings cannot be played: " + problem;
        return false;
    }

    auto reader = std::make_unique<storage::CAudioRecordReader>(*events_);
    storage::RecordSettings settings;
    settings.soundSpeed_mps = float(info.soundSpeed_mps);
    settings.baseDistance_m = float(info.baseDistance_m);
    const std::string record = fileName(files.audio);
    // The record is opened at its offset and size, which lets the audio sit inside a larger file.
    if (!reader->open(files.audio, files.audioOffset, files.audioSize, settings, true)) {
        const int code = reader->error();
        reason =
            "its audio record " + record + " cannot be played: " +
            (code == storage::kRecordHeaderInvalid ? headerProblem(files.audio, files.audioOffset)
                                                   : storage::recordErrorText(code));
        return false;
    }
    const storage::RecordHeaderInfo& header = reader->header();
    // The record's own header rate must equal the project's.
    if (int(header.sampleRate) != info.sampleRate_hz) {
        reason = "its audio record " + record + " runs at " + std::to_string(header.sampleRate) +
                 " Hz, the project says " + std::to_string(info.sampleRate_hz) + " Hz";
        return false;
    }
    // The channel count is compared only for arrays with a known layout; other arrays are taken at
    // the header's word.
    if (const array::ArrayLayout* layout = array::layoutForArrayId(info.micArrayId);
        layout != nullptr && layout->micCount() != int(header.channels)) {
        reason = "its audio record " + record + " has " + std::to_string(header.channels) +
                 " channels, the array " + std::string(storage::modelName(info.micArrayId)) +
                 " has " + std::to_string(layout->micCount());
        return false;
    }
    // A record may be up to 0.1 s short: against a 10 s project, 9.95 s passes and 9.8 s is
    // refused as cut.
    if (reader->duration() + kCutTolerance_s < info.duration_s) {
        reason = "its audio record " + record + " is cut short: it holds " +
                 seconds(reader->duration()) + " of the project's " + seconds(info.duration_s);
        return false;
    }
    // Longer than the project says: the header's channel count or rate does
    // not describe the data (the frames would be read out of step).
    if (reader->duration() > info.duration_s + kCutTolerance_s) {
        reason = "its audio record " + record + " holds " + seconds(reader->duration()) +
                 " where the project says " + seconds(info.duration_s) +
                 ": its header does not describe its data";
        return false;
    }

    // Slots are sized by the header's channel count and filled by microphone number, which is
    // 1-based; a channel without an entry stays at the origin.
    mics_.assign(header.channels, array::MicPosition{});
    for (const storage::RecordMic& mic : header.mics) {
        mics_[mic.number - 1] = array::MicPosition{mic.x, mic.y, mic.z};
    }
    // The frame rate is 0 when the camera record has no usable video, which makes hasVideo()
    // false.
    camera_frame_rate_ = storage::hasUsableVideo(info.camera) ? info.camera.frameRate : 0;
    // Members are assigned only here, after every check, so a refusal never leaves a half-open
    // project.
    reader_ = std::move(reader);
    files_ = std::move(files);
    info_ = info;
    path_ = path;
    return true;
}

int OpenedProject::sampleRate_hz() const {
    return reader_ != nullptr ? reader_->stream().sampleRate() : 0;
}

double OpenedProject::duration_s() const {
    return reader_ != nullptr ? reader_->duration() : 0.0;
}

float OpenedProject::soundSpeed_mps() const {
    // The project's speed is used when it lies strictly between 300 and 400 m/s, then the
    // header's, then 343 m/s.
    if (info_.soundSpeed_mps > 300.0 && info_.soundSpeed_mps < 400.0) {
        return float(info_.soundSpeed_mps);
    }
    const float recorded = reader_ != nullptr ? reader_->header().soundSpeed : 0.0f;
    return recorded > 300.0f && recorded < 400.0f ? recorded : 343.0f;
}

} // namespace sonavirex::app
