/*
 * Reads and writes a project's INI settings. Both writers go through writeKeys, which sets the
 * shared keys, plus FILETIME for a session, inside one editIniFile callback and logs when the save
 * fails. The reader fills ProjectInfo from a document with a default for each key and judges
 * validity on the file's own values. After that, it replaces the camera with the current one when
 * the project has no usable video. readProjectFile only adds reading the file into a snapshot.
 */
#include "storage/project/project_file.h"

#include "infra/ini/ini_file.h"
#include "infra/log/diagnostic_log.h"
#include "storage/project/project_rules.h"

namespace sonavirex::storage {
namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kMeteo = "Meteo";
constexpr const char* kEncoder = "VideoEncoder";
constexpr const char* kVideo = "Video";

// Text sizes of the project record, terminator included.
constexpr size_t kDateTimeSize = 64;
// Both sizes include a terminator, so dates and times are cut to 63 and names to 127.
constexpr size_t kNameSize = 128;

// Cuts the text with cutUtf8 to size - 1, the room left beside the terminator.
bool setText(IniDocument& document, const char* section, const char* key, std::string_view text,
             size_t size) {
    return document.set(section, key, cutUtf8(text, size - 1));
}

// The && chain stops at the first key that cannot be set, so the edit callback returns false for
// the whole save.
bool setCommonKeys(IniDocument& d, const ProjectInfo& info) {
    const ProjectCamera& c = info.camera;
    return setText(d, kSettings, "Date", info.date, kDateTimeSize) &&
           setText(d, kSettings, "Time", info.time, kDateTimeSize) &&
           iniSetReal(d, kSettings, "Duration", info.duration_s) &&
           iniSetReal(d, kMeteo, "Temperature", info.temperature_C) &&
           iniSetReal(d, kMeteo, "Pressure", info.pressure_kPa) &&
           iniSetReal(d, kMeteo, "Rh", info.humidity_pct) &&
           iniSetInt(d, kMeteo, "Flags", info.meteoFlags) &&
           iniSetInt(d, kSettings, "SampleRate", info.sampleRate_hz) &&
           iniSetInt(d, kSettings, "FrameSize", info.frameSize) &&
           iniSetReal(d, kSettings, "SoundSpeed[m/s]", info.soundSpeed_mps) &&
           iniSetReal(d, kSettings, "BaseDistance[m]", info.baseDistance_m) &&
           iniSetInt(d, kSettings, "MicArrayID", info.micArrayId) &&
           setText(d, kEncoder, "EncoderName", info.encoderName, kNameSize) &&
           iniSetInt(d, kEncoder, "EncoderThreads", info.encoderThreads) &&
           iniSetInt(d, kVideo, "SizeX", c.width) && iniSetInt(d, kVideo, "SizeY", c.height) &&
           iniSetInt(d, kVideo, "FrameRate", c.frameRate) &&
           iniSetInt(d, kVideo, "Vld", c.valid ? 1 : 0) &&
           iniSetInt(d, kVideo, "VRM", c.aspectClass) &&
           iniSetReal(d, kVideo, "VR", c.aspectRatio) && iniSetReal(d, kVideo, "FBS", c.fbs) &&
           iniSetReal(d, kVideo, "VGSX", c.vgsx) && iniSetReal(d, kVideo, "VGSY", c.vgsy) &&
           iniSetReal(d, kVideo, "VZCX", c.vzcx) && iniSetReal(d, kVideo, "VZCY", c.vzcy) &&
           iniSetReal(d, kVideo, "VOX", c.vox) && iniSetReal(d, kVideo, "VOY", c.voy) &&
           iniSetInt(d, kVideo, "VMRR", c.mirror ? 1 : 0) &&
           setText(d, kVideo, "CAMVIDPID", c.identity, kNameSize);
}

bool writeKeys(const std::string& path, const ProjectInfo& info, bool withFileTime) {
    const bool ok = editIniFile(path, [&](IniDocument& document) {
        if (!setCommonKeys(document, info)) {
            return false;
        }
        // A plain project save does not set FILETIME at all; only a session save writes it, and
        // only into [Meteo].
        return !withFileTime || iniSetInt(document, kMeteo, "FILETIME", info.fileTime);
    });
    if (!ok) {
        log("Project file '%s' not saved\n", path.c_str());
    }
    return ok;
}

} // namespace

bool readProjectDocument(const IniDocument& d, const ProjectCamera& current, ProjectInfo& info) {
    info = ProjectInfo{};
    info.date = iniStringCut(d, kSettings, "Date", "", kDateTimeSize);
    info.time = iniStringCut(d, kSettings, "Time", "", kDateTimeSize);
    // The recorder has always written FILETIME into [Meteo]; older readers
    // looked in [Settings], so a value there is still taken.
    info.fileTime = iniInt64(d, kMeteo, "FILETIME", iniInt64(d, kSettings, "FILETIME", 0));
    info.duration_s = iniReal(d, kSettings, "Duration", 0.0);
    info.temperature_C = iniReal(d, kMeteo, "Temperature", kNoTemperature_C);
    info.pressure_kPa = iniReal(d, kMeteo, "Pressure", 0.0);
    info.humidity_pct = iniReal(d, kMeteo, "Rh", kNoHumidity_pct);
    info.meteoFlags = iniInt(d, kMeteo, "Flags", 0);
    info.sampleRate_hz = iniInt(d, kSettings, "SampleRate", 0);
    info.frameSize = iniInt(d, kSettings, "FrameSize", 0);
    info.soundSpeed_mps = iniReal(d, kSettings, "SoundSpeed[m/s]", 0.0);
    info.baseDistance_m = iniReal(d, kSettings, "BaseDistance[m]", 0.0);
    info.micArrayId = iniInt(d, kSettings, "MicArrayID", 0);
    info.encoderName = iniStringCut(d, kEncoder, "EncoderName", "", kNameSize);
    info.encoderThreads = iniInt(d, kEncoder, "EncoderThreads", 0);

    ProjectCamera& c = info.camera;
    c.width = iniInt(d, kVideo, "SizeX", 0);
    c.height = iniInt(d, kVideo, "SizeY", 0);
    c.frameRate = iniInt(d, kVideo, "FrameRate", 0);
    c.valid = iniInt(d, kVideo, "Vld", 0) != 0;
    // The aspect and calibration keys default to the current camera's values, while size, frame
    // rate and Vld default to 0.
    c.aspectClass = iniInt(d, kVideo, "VRM", current.aspectClass);
    c.aspectRatio = iniReal(d, kVideo, "VR", current.aspectRatio);
    c.fbs = iniReal(d, kVideo, "FBS", current.fbs);
    c.vgsx = iniReal(d, kVideo, "VGSX", current.vgsx);
    c.vgsy = iniReal(d, kVideo, "VGSY", current.vgsy);
    c.vzcx = iniReal(d, kVideo, "VZCX", current.vzcx);
    c.vzcy = iniReal(d, kVideo, "VZCY", current.vzcy);
    c.vox = iniReal(d, kVideo, "VOX", current.vox);
    c.voy = iniReal(d, kVideo, "VOY", current.voy);
    c.mirror = iniInt(d, kVideo, "VMRR", current.mirror ? 1 : 0) != 0;
    c.identity = iniStringCut(d, kVideo, "CAMVIDPID", "", kNameSize);

    // Validity is judged before the camera is replaced. For example, a file without a [Video]
    // section gives width 0 and is invalid, even though c then takes the current camera's size.
    const bool valid = isValidProject(info);
    if (!hasUsableVideo(c)) {
        // No picture to show: the current camera's geometry stands in, and
        // the project still says it has no video.
        c = current;
        c.valid = false;
    }
    return valid;
}

bool readProjectFile(const std::string& path, const ProjectCamera& current, ProjectInfo& info) {
    const IniSnapshot snapshot = readIniFile(path);
    return readProjectDocument(snapshot.document, current, info);
}

bool writeProjectFile(const std::string& path, const ProjectInfo& info) {
    return writeKeys(path, info, false);
}

bool writeSessionProjectFile(const std::string& path, const ProjectInfo& info) {
    // Written as a negation so that a NaN duration is refused as well.
    if (!(info.duration_s >= kMinSessionDuration_s)) {
        return false;
    }
    return writeKeys(path, info, true);
}

} // namespace sonavirex::storage
