/*
 * Tests the project settings file and the rules around it. A ProjectInfo is written by the session
 * writer or the plain writer, read back with readProjectFile against the current camera, and
 * judged by isValidProject. readProjectFile fills every field even when it returns false, using
 * fixed sentinel defaults and the current camera marked not valid. The plain writer updates an
 * existing INI file in place and keeps keys it does not set. The session writer also stores
 * FILETIME and refuses recordings under one second. Further cases pin the microphone array names,
 * video size and sample-rate rules, aspect classes, and the start stamp's texts and FILETIME.
 */
#include "infra/ini/ini_file.h"
#include "storage/project/mic_array_ids.h"
#include "storage/project/project_file.h"
#include "storage/project/project_rules.h"
#include "storage/project/project_start_stamp.h"
#include "support/temp_folder.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

// The camera the reader falls back to when the file has no usable video. Its width of 1280 differs
// from the recorded 1920, so a test can tell which camera a read produced.
ProjectCamera currentCamera() {
    ProjectCamera camera;
    camera.identity = "VID_05A3&PID_8530";
    camera.valid = true;
    camera.mirror = true;
    camera.aspectClass = 1;
    camera.width = 1280;
    camera.height = 720;
    camera.frameRate = 30;
    camera.aspectRatio = 16.0 / 9.0;
    camera.fbs = 1.5;
    camera.vgsx = 0.25;
    camera.vgsy = 0.125;
    camera.vzcx = 1.0;
    camera.vzcy = 1.0;
    camera.vox = 0.5;
    camera.voy = -0.5;
    return camera;
}

// A complete, valid session with every key set to a non-default value, so a round trip shows that
// each key is both written and read. It passes every rule in ValidityVerdict's first case.
ProjectInfo recordedProject() {
    ProjectInfo info;
    info.date = "12/10/26";
    info.time = "04:25:18";
    // Must match the FILETIME text checked in SessionFileReadsBackEveryKey and the value
    // fileTimeFromLocal gives for this date and time in ProjectStartStamp.
    info.fileTime = 134413503180000000;
    // Written as MicArrayID=27283904, the number modelName maps to KV64.D.
    info.micArrayId = kMicArrayKV64D;
    info.duration_s = 12.5;
    info.temperature_C = 21.5;
    info.pressure_kPa = 101.325;
    info.humidity_pct = 45.0;
    info.meteoFlags = 3;
    info.sampleRate_hz = 48000;
    info.frameSize = 4096;
    info.soundSpeed_mps = 343.25;
    info.baseDistance_m = 2.0;
    info.camera.identity = "VID_046D&PID_0825";
    info.camera.valid = true;
    info.camera.aspectClass = 1;
    info.camera.width = 1920;
    info.camera.height = 1080;
    info.camera.frameRate = 25;
    info.camera.aspectRatio = 1.777778;
    info.camera.fbs = 2.0;
    info.camera.vgsx = 0.5;
    info.camera.vgsy = 0.375;
    info.camera.vzcx = 1.25;
    info.camera.vzcy = 1.125;
    info.camera.vox = 3.0;
    info.camera.voy = -2.0;
    info.encoderName = "libx264";
    info.encoderThreads = 2;
    return info;
}

// The session writer's output must read back equal to what went in. The raw text must hold the
// expected sections and keys, with CRLF line ends and doubles printed to six decimals.
TEST(ProjectFile, SessionFileReadsBackEveryKey) {
    test::TempFolder folder;
    const std::string path = folder.file("SX10122026042518.SXProj");
    const ProjectInfo written = recordedProject();
    ASSERT_TRUE(writeSessionProjectFile(path, written));

    ProjectInfo read;
    // readProjectFile returns the validity verdict, which is true here because recordedProject is
    // valid.
    EXPECT_TRUE(readProjectFile(path, currentCamera(), read));
    EXPECT_EQ(read, written);

    const std::string text = test::readFileText(path);
    for (const char* line :
         {"[Settings]\r\n", "Date=12/10/26\r\n", "Duration=12.500000\r\n", "[Meteo]\r\n",
          "FILETIME=134413503180000000\r\n", "SampleRate=48000\r\n",
          "SoundSpeed[m/s]=343.250000\r\n", "MicArrayID=27283904\r\n", "[VideoEncoder]\r\n",
          "EncoderName=libx264\r\n", "[Video]\r\n", "CAMVIDPID=VID_046D&PID_0825\r\n"}) {
        // Searching for whole lines with their CRLF checks the value format and the line ending
        // together.
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
}

// When FILETIME is in both sections, [Meteo] wins (5). A file with it only under [Settings] still
// yields it (7).
TEST(ProjectFile, FileTimeIsReadWhereTheRecorderWritesIt) {
    test::TempFolder folder;
    const std::string meteo = folder.file("meteo.SXProj");
    test::writeFileText(meteo, "[Meteo]\r\nFILETIME=5\r\n[Settings]\r\nFILETIME=7\r\n");
    const std::string settings = folder.file("settings.SXProj");
    test::writeFileText(settings, "[Settings]\r\nFILETIME=7\r\n");

    ProjectInfo info;
    // The same info is reused for the second read, so 7 shows the value came from the file rather
    // than being left over.
    readProjectFile(meteo, currentCamera(), info);
    EXPECT_EQ(info.fileTime, 5);
    readProjectFile(settings, currentCamera(), info);
    EXPECT_EQ(info.fileTime, 7);
}

// A file holding only SampleRate and a file that does not exist both read as invalid. Both still
// get the sentinel defaults, so callers can rely on the fields even when the read fails.
TEST(ProjectFile, MissingKeysReadTheirDefaults) {
    test::TempFolder folder;
    const std::string path = folder.file("bare.SXProj");
    test::writeFileText(path, "[Settings]\r\nSampleRate=48000\r\n");
    const ProjectCamera current = currentCamera();
    ProjectInfo info;
    // False because the missing keys leave the project invalid; for example, micArrayId 0 is
    // refused in ValidityVerdict.
    EXPECT_FALSE(readProjectFile(path, current, info));
    EXPECT_EQ(info.temperature_C, -1000.0);
    EXPECT_EQ(info.humidity_pct, -100.0);
    EXPECT_EQ(info.pressure_kPa, 0.0);
    EXPECT_EQ(info.micArrayId, 0);
    EXPECT_EQ(info.date, "");
    // No video in the file: the current camera stands in, marked not valid.
    ProjectCamera expected = current;
    expected.valid = false;
    EXPECT_EQ(info.camera, expected);

    ProjectInfo missing;
    EXPECT_FALSE(readProjectFile(folder.file("absent.SXProj"), current, missing));
    // An absent file gives the same defaults as a bare one.
    EXPECT_EQ(missing.temperature_C, -1000.0);
}

// A stored frame rate of zero or below makes the recorded video unusable. The read still succeeds,
// but the camera is replaced by the current one, marked not valid.
TEST(ProjectFile, VideoWithoutAFrameRateIsNotUsable) {
    test::TempFolder folder;
    const std::string path = folder.file("p.SXProj");
    ProjectInfo info = recordedProject();
    for (const int rate : {0, -5}) {
        info.camera.frameRate = rate;
        // The same path is rewritten on each pass, and writeProjectFile updates the existing file
        // in place.
        ASSERT_TRUE(writeProjectFile(path, info));
        ProjectInfo read;
        EXPECT_TRUE(readProjectFile(path, currentCamera(), read));
        EXPECT_FALSE(read.camera.valid) << rate;
        EXPECT_EQ(read.camera.width, 1280) << "the current camera stands in";
    }
}

// Each case changes one field of a valid project and states the verdict. The reader's return value
// after a round trip and isValidProject on the in-memory info must agree, so the verdict survives
// writing. Boundaries: 0.5 s passes and 0.4 s fails; 24 and 192 kHz pass while 44.1 kHz fails;
// frame size 4096 passes while 0, 3000 and 131072 fail; width 15 and height 4097 fail.
TEST(ProjectFile, ValidityVerdict) {
    struct Case {
        const char* what;
        std::function<void(ProjectInfo&)> change;
        bool valid;
    };
    // A camera that is not valid is no reason on its own to refuse the project, as long as its
    // stored size is plausible.
    const std::vector<Case> cases = {
        {"as recorded", [](ProjectInfo&) {}, true},
        {"KV16.A", [](ProjectInfo& p) { p.micArrayId = kMicArrayKV16A; }, true},
        {"24 kHz", [](ProjectInfo& p) { p.sampleRate_hz = 24000; }, true},
        {"192 kHz", [](ProjectInfo& p) { p.sampleRate_hz = 192000; }, true},
        {"no video but plausible size", [](ProjectInfo& p) { p.camera.valid = false; }, true},
        {"duration 0.5 s", [](ProjectInfo& p) { p.duration_s = 0.5; }, true},
        {"MicArrayID 0", [](ProjectInfo& p) { p.micArrayId = 0; }, false},
        {"unknown array", [](ProjectInfo& p) { p.micArrayId = 27283905; }, false},
        {"rate 44100", [](ProjectInfo& p) { p.sampleRate_hz = 44100; }, false},
        {"duration 0.4 s", [](ProjectInfo& p) { p.duration_s = 0.4; }, false},
        {"sound speed 300", [](ProjectInfo& p) { p.soundSpeed_mps = 300.0; }, false},
        {"sound speed 400", [](ProjectInfo& p) { p.soundSpeed_mps = 400.0; }, false},
        {"frame size 0", [](ProjectInfo& p) { p.frameSize = 0; }, false},
        {"frame size 3000", [](ProjectInfo& p) { p.frameSize = 3000; }, false},
        {"frame size 131072", [](ProjectInfo& p) { p.frameSize = 131072; }, false},
        {"width 15", [](ProjectInfo& p) { p.camera.width = 15; }, false},
        {"width 160 (a small camera)", [](ProjectInfo& p) { p.camera.width = 160; }, true},
        {"height 4097", [](ProjectInfo& p) { p.camera.height = 4097; }, false},
        {"height 2176 (beyond the camera modes)", [](ProjectInfo& p) { p.camera.height = 2176; },
         true},
    };
    test::TempFolder folder;
    const std::string path = folder.file("verdict.SXProj");
    for (const Case& c : cases) {
        ProjectInfo info = recordedProject();
        c.change(info);
        ASSERT_TRUE(writeProjectFile(path, info)) << c.what;
        ProjectInfo read;
        // The reader judges the values it read back, while isValidProject judges the info before
        // writing.
        EXPECT_EQ(readProjectFile(path, currentCamera(), read), c.valid) << c.what;
        EXPECT_EQ(isValidProject(info), c.valid) << c.what;
    }
}

// Adds keys the project writer does not own, then runs a settings update through writeProjectFile.
// Only the writer's own keys may change: VirtualMics and the original FILETIME must stay, even
// though info.fileTime was altered.
TEST(ProjectFile, UpdatingSettingsKeepsOtherKeys) {
    test::TempFolder folder;
    const std::string path = folder.file("keep.SXProj");
    ASSERT_TRUE(writeSessionProjectFile(path, recordedProject()));
    // The && chain makes the edit report failure if any of the three sets fails.
    ASSERT_TRUE(editIniFile(path, [](IniDocument& document) {
        return document.set("VirtualMics", "VMics", "1") &&
               document.set("VirtualMics", "VM0.ID", "7") &&
               document.set("VirtualMics", "VM0.X", "0.250000");
    }));

    // "Update Settings": read, replace what the session changed, write back.
    ProjectInfo info;
    ASSERT_TRUE(readProjectFile(path, currentCamera(), info));
    info.frameSize = 8192;
    info.baseDistance_m = 5.0;
    info.fileTime = 42; // the plain writer never touches FILETIME
    ASSERT_TRUE(writeProjectFile(path, info));

    // Reading the raw INI rather than a ProjectInfo checks keys that ProjectInfo does not carry.
    const IniSnapshot after = readIniFile(path);
    EXPECT_EQ(after.document.find("VirtualMics", "VM0.ID"), "7");
    EXPECT_EQ(after.document.find("VirtualMics", "VM0.X"), "0.250000");
    EXPECT_EQ(after.document.find("Meteo", "FILETIME"), "134413503180000000");
    EXPECT_EQ(after.document.find("Settings", "FrameSize"), "8192");
}

// The session writer refuses a recording shorter than one second, and a NaN duration, without
// creating a file. 0.99 s is refused here even though it would pass the 0.5 s validity rule.
TEST(ProjectFile, ShortRecordingGetsNoFile) {
    test::TempFolder folder;
    const std::string path = folder.file("short.SXProj");
    ProjectInfo info = recordedProject();
    info.duration_s = 0.99;
    EXPECT_FALSE(writeSessionProjectFile(path, info));
    info.duration_s = std::nan("");
    EXPECT_FALSE(writeSessionProjectFile(path, info));
    // An empty read shows that nothing was written on either refusal.
    EXPECT_TRUE(test::readFileText(path).empty());
}

// A text containing CR/LF would split its INI line, and a non-finite number cannot be stored. Each
// of these saves fails and leaves the earlier file byte for byte as it was.
TEST(ProjectFile, UnstorableValuesFailTheSaveAndKeepTheFile) {
    test::TempFolder folder;
    const std::string path = folder.file("bad.SXProj");
    ASSERT_TRUE(writeProjectFile(path, recordedProject()));
    const std::string before = test::readFileText(path);

    ProjectInfo broken = recordedProject();
    broken.encoderName = "lib\r\nx264";
    EXPECT_FALSE(writeProjectFile(path, broken));
    broken = recordedProject();
    broken.soundSpeed_mps = INFINITY;
    EXPECT_FALSE(writeProjectFile(path, broken));
    EXPECT_EQ(test::readFileText(path), before);

    // A folder that does not exist: the result says so.
    EXPECT_FALSE(writeProjectFile(folder.file("missing/p.SXProj"), recordedProject()));
}

// Texts longer than their stored field are cut, not refused: the identity and encoder name keep
// 127 characters, and the date keeps 63.
TEST(ProjectFile, LongTextsAreCutToTheirFields) {
    test::TempFolder folder;
    const std::string path = folder.file("long.SXProj");
    ProjectInfo info = recordedProject();
    info.camera.identity = std::string(300, 'c');
    info.encoderName = std::string(200, 'e');
    info.date = std::string(80, 'd');
    ASSERT_TRUE(writeProjectFile(path, info));
    ProjectInfo read;
    readProjectFile(path, currentCamera(), read);
    EXPECT_EQ(read.camera.identity.size(), 127u);
    EXPECT_EQ(read.encoderName.size(), 127u);
    EXPECT_EQ(read.date.size(), 63u);
}

// modelName maps known array ids to names and anything else to UNKNOWN, in both UTF-8 and UTF-16.
// Ids from 20000000 up use the wide packing, so KV64.D does and 19999999 does not.
// validMicArrayIds is compared in its exact order, trailing 0 included.
TEST(MicArrayIds, NamesPackingAndOrder) {
    EXPECT_EQ(modelName(17283901), "KV16.A");
    EXPECT_EQ(modelName(17283902), "KV32.B");
    EXPECT_EQ(modelName(17283903), "KV32.C");
    EXPECT_EQ(modelName(27283904), "KV64.D");
    EXPECT_EQ(modelName(0), "UNKNOWN");
    EXPECT_EQ(modelNameUtf16(27283904), u"KV64.D");
    EXPECT_EQ(modelNameUtf16(5), u"UNKNOWN");
    EXPECT_FALSE(usesWidePacking(19999999));
    EXPECT_TRUE(usesWidePacking(20000000));
    EXPECT_TRUE(usesWidePacking(kMicArrayKV64D));
    const auto ids = validMicArrayIds();
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()),
              (std::vector<int32_t>{17283902, 17283903, 17283901, 27283904, 0}));
}

// Width runs from 16 to 4096, so 15 and 4097 fail. Height 90 passes, while zero and negative
// heights fail. aspectClassOf puts 16:9 in class 1, 5:4 in class 2 and 4:3 in class 0.
TEST(ProjectRules, SizesRatesAndAspect) {
    // Every size the command line and the cameras can record at reads back.
    EXPECT_TRUE(isValidVideoWidth(160));
    EXPECT_TRUE(isValidVideoHeight(90));
    EXPECT_TRUE(isValidVideoWidth(16));
    EXPECT_TRUE(isValidVideoWidth(4096));
    EXPECT_TRUE(isValidVideoHeight(4096));
    EXPECT_FALSE(isValidVideoWidth(15));
    EXPECT_FALSE(isValidVideoWidth(4097));
    EXPECT_FALSE(isValidVideoHeight(0));
    EXPECT_FALSE(isValidVideoHeight(-240));
    EXPECT_FALSE(isValidSampleRate(0));
    EXPECT_EQ(aspectClassOf(1920.0 / 1080.0), 1);
    EXPECT_EQ(aspectClassOf(1280.0 / 1024.0), 2);
    EXPECT_EQ(aspectClassOf(4.0 / 3.0), 0);
}

// fileTimeFromLocal turns a broken-down local time into the FILETIME count, and the first instant
// of that count gives 0. projectStartStamp formats a time as eight-character date and time texts
// with fixed separators.
TEST(ProjectStartStamp, TextsAndFileTime) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    // tm_mon counts from zero, so 11 is the twelfth month; tm_year counts from 1900.
    local.tm_mon = 11;
    local.tm_mday = 10;
    local.tm_hour = 4;
    local.tm_min = 25;
    local.tm_sec = 18;
    // 2026-12-10 04:25:18 counted from 1601-01-01 in 100-ns steps.
    EXPECT_EQ(fileTimeFromLocal(local), 134413503180000000);
    local.tm_year = 1601 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 1;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    EXPECT_EQ(fileTimeFromLocal(local), 0);

    const ProjectStartStamp stamp = projectStartStamp(std::time(nullptr));
    ASSERT_EQ(stamp.date.size(), 8u);
    EXPECT_EQ(stamp.date[2], '/');
    EXPECT_EQ(stamp.date[5], '/');
    ASSERT_EQ(stamp.time.size(), 8u);
    EXPECT_EQ(stamp.time[2], ':');
    // Only a lower bound, confirming that the stamp comes from the running clock rather than zero.
    EXPECT_GT(stamp.fileTime, 133000000000000000);
}

} // namespace
} // namespace sonavirex::storage
