// The program's --array and --camera: both forms, the same checks as the
// headless tool's, every other argument kept in order, and the choice laid
// over the session's options for this run only.
#include "app/live/live_session.h"
#include "app/live/source_arguments.h"
#include "support/temp_folder.h"

#include <fstream>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

TEST(SourceArguments, FormsChecksAndTheRestOfTheCommandLine) {
    test::TempFolder folder;
    const std::string clip = folder.file("clip.mp4");
    std::ofstream(clip) << "x";
    struct Case {
        std::vector<std::string> arguments;
        const char* array;  // arrayRequestText, or "" when not given
        std::string camera; // cameraRequestText, or "" when not given
        std::vector<std::string> rest;
        const char* error; // a part of the error, or "" for none
    };
    const Case cases[] = {
        {{"P.SXProj"}, "", "", {"P.SXProj"}, ""},
        {{"--array", "emulated", "--camera=synthetic"}, "emulated", "synthetic", {}, ""},
        {{"--array=SX0042", "--run-for=3", "open=\"a b.SXProj\""},
         "SX0042",
         "",
         {"--run-for=3", "open=\"a b.SXProj\""},
         ""},
        {{"--camera", clip, "x.Sonavirex"}, "", clip, {"x.Sonavirex"}, ""},
        {{"--camera", "/dev/video7"}, "", "/dev/video7", {}, ""},
        {{"--array"}, "", "", {}, "--array: expected auto"},
        {{"--array", "--camera", "auto"}, "", "auto", {}, "--array: expected auto"},
        {{"--camera="}, "", "", {}, "--camera: expected auto"},
        {{"--camera", "/dev/videoX"}, "", "", {}, "is not a /dev/videoN node"},
        {{"--camera", folder.file("missing.avi")}, "", "", {}, "nor an existing video file"},
        {{"--arrays=auto"}, "", "", {"--arrays=auto"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const SourceArguments sources = takeSourceArguments(c.arguments);
        EXPECT_EQ(sources.array ? arrayRequestText(*sources.array) : "", c.array);
        EXPECT_EQ(sources.camera ? cameraRequestText(*sources.camera) : "", c.camera);
        EXPECT_EQ(sources.rest, c.rest);
        if (*c.error == '\0') {
            EXPECT_EQ(sources.error, "");
        } else {
            EXPECT_NE(sources.error.find(c.error), std::string::npos) << sources.error;
        }
    }
}

TEST(SourceArguments, OnlyWhatWasGivenReplacesTheSettingsChoice) {
    LiveSessionOptions options;
    options.array_request = {ArrayRequest::Kind::Auto, {}};
    options.camera_request = {CameraRequest::Kind::Auto, {}};
    applySourceArguments(takeSourceArguments({"--array", "emulated"}), options);
    EXPECT_EQ(options.array_request.kind, ArrayRequest::Kind::Emulated);
    EXPECT_EQ(options.camera_request.kind, CameraRequest::Kind::Auto);
}

} // namespace
} // namespace sonavirex::app
