#pragma once

// A recorded project written by the test itself: NAME.SXProj and NAME.SXA in
// a folder, the record made by the real writer from the emulated array's
// packets of a known scene (point sources at known positions), for an array
// whose layout is none of the built-in ones and whose identifier no model
// has. The geometry travels in the record's header only.

#include "array/layouts/array_layouts.h"
#include "device/emulator/scene_signal.h"
#include "storage/project/project_file.h"
#include "storage/record/record_geometry.h"
#include "storage/support/record_files.h"
#include "video/common/frame_index_pattern.h"
#include "video/encode/cvideo_encoder.h"
#include "video/encode/encoder_tables.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace sonavirex::test {

// An identifier no built-in model has.
inline constexpr int32_t kForeignArrayId = 55500001;

// A 48-microphone spiral with other arms and radii than any built-in array.
inline const array::ArrayLayout& foreignLayout48() {
    static const array::ArrayLayout layout{"foreign-48", kForeignArrayId,
                                           array::DeviceFamily::Channels16, 3,
                                           array::SpiralParameters{6, 8, 0.02, 0.32, 0.9}};
    return layout;
}

// The same idea for the 32-channel packing: 32 microphones in 4 arms.
inline const array::ArrayLayout& foreignLayout32Wide() {
    static const array::ArrayLayout layout{"foreign-32w", kForeignArrayId + 1,
                                           array::DeviceFamily::Channels64, 1,
                                           array::SpiralParameters{4, 8, 0.025, 0.3, 0.8}};
    return layout;
}

struct ScenePoint {
    double x_m = 0.0;
    double y_m = 0.0;
    double z_m = 2.0;
    double level = 0.25;
    uint64_t seed = 1;
    array::TestSignalKind kind = array::TestSignalKind::Noise;
    double period_s = 1.0;        // of a click
    double frequency_hz = 1000.0; // of a tone
};

struct ProjectSpec {
    const array::ArrayLayout* layout = &foreignLayout48();
    int rate_hz = 48000;
    double seconds = 2.0;
    std::vector<ScenePoint> sources;
    double baseDistance_m = 2.0;
    int frameSize = 2048;
    int videoRate = 0; // above 0: NAME.AVI of the pattern camera at this rate
    int videoWidth = 320;
    int videoHeight = 240;
    // How late the camera's pictures are: video frame i shows the scene at
    // i / videoRate - videoLatency_s (the pattern of the nearest scene frame).
    double videoLatency_s = 0.0;
};

// NAME.AVI: the pattern camera's frames 0, 1, ... for seconds (each shown
// videoLatency_s late; before the first, frame 0).
inline bool writePatternVideo(const std::string& path, const ProjectSpec& spec) {
    video::CVideoEncoder encoder;
    if (encoder.open(video::recordingEncoderParams(spec.videoWidth, spec.videoHeight,
                                                   spec.videoRate, 1, "libx264", path, 2)) != 0) {
        return false;
    }
    std::vector<uint8_t> picture(size_t(spec.videoWidth) * size_t(spec.videoHeight) * 3);
    const int frames = int(std::ceil(spec.seconds * spec.videoRate));
    for (int i = 0; i < frames; ++i) {
        const int64_t shown =
            std::max<int64_t>(0, std::llround(i - spec.videoLatency_s * spec.videoRate));
        video::drawFrameIndexPattern(picture.data(), spec.videoWidth, spec.videoHeight, shown);
        if (encoder.encodeFrame(picture.data(), i) != 0) {
            return false;
        }
    }
    return encoder.close() == 0;
}

// Writes folder/name.SXProj and folder/name.SXA; returns the project path
// ("" when writing failed).
inline std::string writeSceneProject(const std::string& folder, const std::string& name,
                                     const ProjectSpec& spec) {
    device::SceneSettings scene;
    scene.mics = spec.layout->positions();
    scene.speed_of_sound = 343.0;
    scene.attenuation = false;
    scene.noise_level = 0.001;
    for (const ScenePoint& point : spec.sources) {
        device::SceneSource source;
        source.signal.kind = point.kind;
        source.signal.period_s = point.period_s;
        source.signal.frequency_hz = point.frequency_hz;
        source.signal.level = point.level;
        source.signal.seed = point.seed;
        source.path.start = array::Position3{point.x_m, point.y_m, point.z_m};
        scene.sources.push_back(source);
    }
    device::SceneSignal signal(scene);
    const bool wide = spec.layout->family == array::DeviceFamily::Channels64;
    const int sets =
        int(std::ceil(spec.seconds * spec.rate_hz / storage::framesPerPacketSet(wide)));
    const std::string base = folder + "/" + name;
    if (!storage::fixture::writeRecord(base + ".SXA", *spec.layout, signal, sets, nullptr,
                                       uint32_t(spec.rate_hz))) {
        return {};
    }
    storage::ProjectInfo info;
    info.time = "10:20:30";
    info.date = "12/13/26";
    info.micArrayId = spec.layout->micArrayId;
    info.duration_s = double(sets) * storage::framesPerPacketSet(wide) / spec.rate_hz;
    info.sampleRate_hz = spec.rate_hz;
    info.frameSize = spec.frameSize;
    info.soundSpeed_mps = 343.0;
    info.baseDistance_m = spec.baseDistance_m;
    info.camera.width = 1280;
    info.camera.height = 720;
    info.camera.frameRate = 0;
    if (spec.videoRate > 0) {
        if (!writePatternVideo(base + ".AVI", spec)) {
            return {};
        }
        info.camera.valid = true;
        info.camera.width = spec.videoWidth;
        info.camera.height = spec.videoHeight;
        info.camera.frameRate = spec.videoRate;
    }
    if (!storage::writeProjectFile(base + ".SXProj", info)) {
        return {};
    }
    return base + ".SXProj";
}

} // namespace sonavirex::test
