// A recording keeps the level calibration it was made with in its project
// file; what reads back is what was written, and a damaged value reads as none.

#include "app/live/project_sources.h"
#include "support/temp_folder.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

TEST(ProjectLevelCalibration, WrittenValuesReadBackAndDamagedOnesAreNone) {
    sonavirex::test::TempFolder folder;
    const std::string project = folder.file("take.SXProj");
    std::ofstream(project) << "[Project]\nDuration=3\n";
    for (double offset : {0.0, -19.25, 13.5}) {
        ASSERT_TRUE(writeProjectLevelCalibration(project, offset));
        const std::optional<double> back = readProjectLevelCalibration(project);
        ASSERT_TRUE(back.has_value()) << offset;
        EXPECT_DOUBLE_EQ(*back, offset);
    }
    // The project's own keys are untouched.
    std::ifstream in(project);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Duration=3"), std::string::npos);
    std::ofstream(project) << "[Sources]\nLevelCalibration[dB]=12dB\n";
    EXPECT_FALSE(readProjectLevelCalibration(project).has_value());
    EXPECT_FALSE(readProjectLevelCalibration(folder.file("missing.SXProj")).has_value());
}

} // namespace
} // namespace sonavirex::app
