#pragma once

// A project's settings as read from or written to its ".SXProj" file.

#include <cstdint>
#include <string>

namespace sonavirex::storage {

// The camera picture of a project and its calibration: what the current
// camera record holds, as far as a project keeps it.
struct ProjectCamera {
    std::string identity; // CAMVIDPID, at most 127 characters
    bool valid = false;   // Vld: a camera picture was recorded
    bool mirror = false;  // VMRR
    int aspectClass = 0;  // VRM: 1 for 16:9, 2 for 5:4, else 0
    int width = 0;        // SizeX
    int height = 0;       // SizeY
    int frameRate = 0;    // FrameRate, frames per second
    double aspectRatio = 0.0;
    double fbs = 0.0;
    double vgsx = 0.0;
    double vgsy = 0.0;
    double vzcx = 0.0;
    double vzcy = 0.0;
    double vox = 0.0;
    double voy = 0.0;

    friend bool operator==(const ProjectCamera&, const ProjectCamera&) = default;
};

inline constexpr double kNoTemperature_C = -1000.0;
inline constexpr double kNoHumidity_pct = -100.0;

struct ProjectInfo {
    std::string time;     // "HH:MM:SS", at most 63 characters
    std::string date;     // "MM/DD/YY", at most 63 characters
    int64_t fileTime = 0; // local time of the record start, 100-ns steps since 1601
    int32_t micArrayId = 0;
    double duration_s = 0.0;
    double temperature_C = kNoTemperature_C;
    double pressure_kPa = 0.0;
    double humidity_pct = kNoHumidity_pct;
    int meteoFlags = 0;
    int sampleRate_hz = 0;
    int frameSize = 0;
    double soundSpeed_mps = 0.0;
    double baseDistance_m = 0.0;
    ProjectCamera camera;
    std::string encoderName; // at most 127 characters
    int encoderThreads = 0;

    friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;
};

} // namespace sonavirex::storage
