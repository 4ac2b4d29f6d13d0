#pragma once

// A project opened for playback or re-analysis: its files, its settings, its
// audio record open (paused at the start) with the geometry the record
// carries, and the project's video facts. Opening checks everything a run
// would trip over later and says what is wrong in one sentence, so the
// window can show a tip naming the file and the headless tool can refuse with
// one line: a missing or cut-short record, a header that does not describe
// its data, settings that do not match the record.
// Owner thread only.

#include "array/layouts/array_layouts.h"
#include "storage/project/project_info.h"
#include "storage/project/project_location.h"
#include "storage/record/audio_record_reader.h"

#include <memory>
#include <string>
#include <vector>

namespace sonavirex::app {

class OpenedProject {
public:
    OpenedProject();
    ~OpenedProject();
    OpenedProject(const OpenedProject&) = delete;
    OpenedProject& operator=(const OpenedProject&) = delete;

    // The camera record in force, which a project without video takes as its
    // own (by default the camera's default mode, 1920x1080).
    void setCurrentCamera(const storage::ProjectCamera& camera) { current_camera_ = camera; }

    // False with reason ("the file does not exist", "its audio record
    // NAME.SXA is cut short: ...") and nothing left open.
    bool open(const std::string& path, std::string& reason);
    void close();
    bool isOpen() const { return reader_ != nullptr && reader_->isOpen(); }

    const std::string& path() const { return path_; }
    const storage::ProjectFiles& files() const { return files_; }
    const storage::ProjectInfo& info() const { return info_; }
    storage::CAudioRecordReader& reader() { return *reader_; }
    const storage::CAudioRecordReader& reader() const { return *reader_; }

    // The microphones in channel order, as the record's header places them.
    const std::vector<array::MicPosition>& mics() const { return mics_; }
    int channels() const { return int(mics_.size()); }
    int sampleRate_hz() const;
    double duration_s() const;
    // The sound speed of the recording (the project's, else the record's).
    float soundSpeed_mps() const;
    // A video file that can be shown exists.
    bool hasVideo() const { return !files_.video.empty() && camera_frame_rate_ > 0; }
    // The camera's frame rate (0 for audio-only projects).
    int cameraFrameRate() const { return camera_frame_rate_; }

private:
    class Events;

    std::unique_ptr<Events> events_;
    std::unique_ptr<storage::CAudioRecordReader> reader_;
    std::string path_;
    storage::ProjectFiles files_;
    storage::ProjectInfo info_;
    std::vector<array::MicPosition> mics_;
    int camera_frame_rate_ = 0;
    storage::ProjectCamera current_camera_ = defaultCamera();

    static storage::ProjectCamera defaultCamera() {
        storage::ProjectCamera camera;
        camera.width = 1920;
        camera.height = 1080;
        return camera;
    }
};

} // namespace sonavirex::app
