// sonavirex-cli analyze on bad input: a project whose record is cut, whose
// record's header lies, that points at a missing record, or options the
// project makes impossible. Each ends with exit code 2 and one line that
// names the file or the option, and leaves no peaks file behind: never a
// crash, a hang or a silent empty output.

#include "cli_test_support.h"
#include "project_fixture.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

namespace fs = std::filesystem;

// Swaps the .SXProj ending for .SXA, so Bad.SXProj becomes Bad.SXA; the path must end in .SXProj.
std::string audioOf(const std::string& project) {
    return project.substr(0, project.size() - std::string(".SXProj").size()) + ".SXA";
}

// Decodes the record's header, lets change edit the decoded fields, re-encodes them and writes the
// bytes back at offset zero, leaving the frames after the header as they were so the header can be
// made to disagree with them.
void rewriteHeader(const std::string& record,
                   const std::function<void(storage::RecordHeaderInfo&)>& change) {
    // Opening for both input and output keeps the file's contents instead of truncating it.
    std::fstream file(record, std::ios::in | std::ios::out | std::ios::binary);
    storage::RecordHeaderBytes bytes{};
    file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    storage::RecordHeaderInfo info = storage::decodeRecordHeader(bytes.data());
    change(info);
    const storage::RecordHeaderBytes changed = storage::encodeRecordHeader(info);
    // Rewinds the put position after the read so the new header overwrites the old one.
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(changed.data()), std::streamsize(changed.size()));
}

struct BadCase {
    const char* name;
    // When spoil is empty the project stays as written and the case rests on its options alone.
    std::function<void(const std::string& project)> spoil; // may be empty
    std::string options;
    std::string expected; // in the one line of output
};

// count virtual microphones (the test's array has 48 microphones: 31 at most).
std::string manyVirtualMics(int count) {
    std::string options;
    for (int i = 0; i < count; ++i) {
        // The y coordinate cycles through 0.1, 1.1 and 2.1 as i % 3 goes 0, 1, 2.
        options += "--vmic 0," + std::to_string(i % 3) + ".1 ";
    }
    // --wav-dir is added so the microphones have somewhere to go, leaving their count as the only
    // reason to refuse.
    return options + "--wav-dir never";
}

TEST(AnalyzeBadInput, IsRefusedWithExitTwoAndAReason) {
    const std::vector<BadCase> cases{
        {"record cut in the middle",
         [](const std::string& p) { fs::resize_file(audioOf(p), fs::file_size(audioOf(p)) / 2); },
         "", "Bad.SXA is cut short"},
        {"record shorter than its header",
         [](const std::string& p) { fs::resize_file(audioOf(p), 100); }, "",
         "shorter than its header"},
        {"header claims more channels than its frames hold",
         [](const std::string& p) {
             // Only the channel count changes; the frame size and microphone table keep their
             // written values, so the header no longer agrees with itself.
             rewriteHeader(audioOf(p), [](storage::RecordHeaderInfo& h) { h.channels = 64; });
         },
         "", "header is refused"},
        {"header claims fewer channels, consistently",
         [](const std::string& p) {
             // Channels, frame size at three bytes a channel and microphone count are changed
             // together so the header agrees with itself; the refusal is then expected to say what
             // Bad.SXA holds.
             rewriteHeader(audioOf(p), [](storage::RecordHeaderInfo& h) {
                 h.channels = 32;
                 h.frameSize = 32 * 3;
                 h.mics.resize(32);
             });
         },
         "", "Bad.SXA holds"},
        {"project pointing at a missing record",
         [](const std::string& p) { fs::remove(audioOf(p)); }, "", "Bad.SXA is missing"},
        {"band above half the sample rate", {}, "--band 100,30000", "--band"},
        {"band upside down", {}, "--band 4000,100", "--band"},
        {"hole off the map plane", {}, "--hole 9,0", "--hole"},
        {"hole of an unknown size", {}, "--hole 0,0,4", "--hole"},
        {"start after the end", {}, "--from 10", "--from"},
        {"end before the start", {}, "--from 1 --to 0.5", "--to"},
        {"a window longer than the record", {}, "--frame 65536", "--frame"},
        {"HiRes too high for the frame", {}, "--hires 8 --frame 4096", "--hires"},
        {"HiRes too high for the project's frame", {}, "--hires 8", "--hires"},
        {"a grid that is not in the table", {}, "--grid 100x100", "--grid"},
        {"an unknown weighting", {}, "--weighting B", "--weighting"},
        {"an annotated kind that does not exist", {}, "--annotated avi", "--annotated"},
        {"a listening point off the grid plane", {}, "--listen 9,0 --wav never.wav", "--listen"},
        {"a virtual microphone off the grid plane", {}, "--vmic 0,9 --wav-dir never", "--vmic"},
        {"more virtual microphones than the array takes", {}, manyVirtualMics(32), "--vmic"},
        {"a WAV file without a point", {}, "--wav never.wav", "--wav"},
        {"a WAV folder without microphones", {}, "--wav-dir never", "--wav-dir"},
    };
    // One TempFolder holds a subfolder per case, case0, case1 and on, so each case spoils its own
    // freshly written project.
    test::TempFolder folder;
    for (size_t i = 0; i < cases.size(); ++i) {
        const BadCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string case_folder = folder.file("case" + std::to_string(i));
        fs::create_directories(case_folder);
        test::ProjectSpec spec;
        spec.seconds = 1.0;
        spec.frameSize = 4096;
        // A single default scene point is enough: these cases test refusal, not where the source
        // lies.
        spec.sources = {test::ScenePoint{}};
        const std::string project = test::writeSceneProject(case_folder, "Bad", spec);
        ASSERT_FALSE(project.empty());
        if (c.spoil) {
            c.spoil(project);
        }
        const std::string out = case_folder + "/out";
        // The case's options go after --out, so each run names the same out folder inside its own
        // case folder.
        const CliRun run = runCli("analyze " + project + " --out " + out + " " + c.options);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        // Exactly one newline means the whole output is a single line.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        // A refusal must leave no peaks.csv in the out folder.
        EXPECT_FALSE(fs::exists(out + "/peaks.csv"));
    }
}

// Paths that are no usable project: a text file, an empty .SXProj beside an empty .SXA, and two
// paths that do not exist, one with each project extension.
TEST(AnalyzeBadInput, PathsThatAreNoProjectAreRefused) {
    test::TempFolder folder;
    std::ofstream(folder.file("notes.txt")) << "hello";
    std::ofstream(folder.file("Empty.SXProj")) << "";
    std::ofstream(folder.file("Empty.SXA")) << "";
    const std::vector<std::pair<std::string, std::string>> cases{
        {folder.file("notes.txt"), "not a project"},
        {folder.file("Nowhere.SXProj"), "does not exist"},
        {folder.file("Empty.SXProj"), "its settings cannot be played"},
        {folder.file("Nowhere.Sonavirex"), "does not exist"},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        const CliRun run = runCli("analyze " + path + " --out " + folder.file("out"));
        EXPECT_EQ(run.status, 2) << run.output;
        // The message must contain the full path as given, as well as the reason.
        EXPECT_NE(run.output.find(path), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace sonavirex
