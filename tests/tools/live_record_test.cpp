// "sonavirex-cli live --record" as a process: the project it prints holds
// every file, the recorded audio puts the emulated source where it was
// placed, and a recording killed at a random moment is recovered at the
// next start with every sample up to the last flush in place.
#include "cli_test_support.h"
#include "engine/settings/engine_settings.h"
#include "storage/project/project_file.h"
#include "storage/session/thumbnail_bmp.h"
#include "support/recorded_source.h"
#include "support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace sonavirex {
namespace {

namespace fs = std::filesystem;

// The decimal number right after the first `label` in text (0 when none).
uint64_t numberAfter(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    return at == std::string::npos ? 0
                                   : std::strtoull(text.c_str() + at + label.size(), nullptr, 10);
}

std::string lastLine(const std::string& output) {
    std::string line;
    std::istringstream in(output);
    for (std::string next; std::getline(in, next);) {
        if (!next.empty()) {
            line = next;
        }
    }
    return line;
}

engine::EngineSettings knownSourceSettings() {
    engine::EngineSettings settings;
    settings.baseDistance_m = 2.0f;
    settings.frameSize = 1024;
    settings.grid = {96, 54};
    return settings;
}

TEST(LiveRecord, ProjectHoldsEveryFileAndPutsTheSourceWhereItWas) {
    test::TempFolder folder;
    const std::string records = folder.file("records");
    const CliRun run =
        runCli("live --seconds 5 --mics 16 --frame 1024 --grid 96x54 --distance 2 --video 288x162 "
               "--snapshot-every 10 --annotated none --source 0.8,-0.45,2 --record --records " +
               records + " --out " + folder.file("out"));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string last = lastLine(run.output);
    ASSERT_EQ(last.rfind("project: ", 0), 0u) << run.output;
    const fs::path project = last.substr(9);
    EXPECT_EQ(project.parent_path(), fs::path(records));
    EXPECT_EQ(project.extension(), ".SXProj");
    for (const char* extension : {".SXProj", ".SXA", ".SXM", ".AVI", ".BMP"}) {
        fs::path member = project;
        member.replace_extension(extension);
        EXPECT_TRUE(fs::is_regular_file(member)) << member;
        EXPECT_GT(fs::file_size(member), 0u) << member;
    }
    // No working file is left behind.
    for (const auto& entry : fs::directory_iterator(records)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.rfind("~~", 0) == 0 || name == "DEFAULT.SXA") << name;
    }

    storage::ProjectInfo info;
    storage::readProjectFile(project.string(), {}, info);
    EXPECT_GT(info.duration_s, 1.0);
    EXPECT_EQ(info.sampleRate_hz, 48000);
    storage::ThumbnailImage thumbnail;
    fs::path bmp = project;
    ASSERT_TRUE(storage::readThumbnailBmp(bmp.replace_extension(".BMP").string(), thumbnail));
    EXPECT_EQ(thumbnail.width, 144);
    EXPECT_EQ(thumbnail.height, 81);

    fs::path sxa = project;
    const test::RecordedPeak peak =
        test::peakOfRecord(sxa.replace_extension(".SXA").string(), knownSourceSettings());
    ASSERT_TRUE(peak.ok) << peak.problem;
    EXPECT_EQ(peak.width, 96);
    // x = 0.8 m at 2 m: a quarter of the width from the left (column 24);
    // y = -0.45 m: a quarter of the height from the top (row 13.5).
    EXPECT_NEAR(peak.column, 24, 1);
    EXPECT_NEAR(peak.row, 13.5, 1);
    EXPECT_NEAR(double(peak.frames) / 48000.0, info.duration_s, 0.1);

    // A picture smaller than any camera mode still makes a project that reads
    // back and plays.
    const CliRun check = runCli("info " + project.string());
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(lastLine(check.output), "valid") << check.output;
    const CliRun analysed = runCli("analyze " + project.string() + " --annotated none --out " +
                                   folder.file("analysed"));
    EXPECT_EQ(analysed.status, 0) << analysed.output;
}

// --seconds counts from the recording's start, so a slow start-up takes
// nothing from the take.
TEST(LiveRecord, TwoRunsInOneFolderKeepBothProjectsOfTheAskedLength) {
    test::TempFolder folder;
    const std::string records = folder.file("records");
    std::set<std::string> projects;
    for (int i = 0; i < 2; ++i) {
        const CliRun run = runCli("live --seconds 2 --mics 16 --frame 1024 --grid 96x54 "
                                  "--video 160x90 --annotated none --record --records " +
                                  records + " --out " + folder.file("out"));
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string last = lastLine(run.output);
        ASSERT_EQ(last.rfind("project: ", 0), 0u) << run.output;
        storage::ProjectInfo info;
        storage::readProjectFile(last.substr(9), {}, info);
        EXPECT_GE(info.duration_s, 1.9) << run.output;
        projects.insert(last);
    }
    EXPECT_EQ(projects.size(), 2u);
}

// A take under the 1 s a project needs fails the run and says why.
TEST(LiveRecord, ATakeUnderOneSecondSaysItMadeNoProject) {
    test::TempFolder folder;
    const CliRun run = runCli("live --seconds 0.3 --mics 16 --frame 1024 --grid 96x54 "
                              "--video 160x90 --annotated none --record --records " +
                              folder.file("records") + " --out " + folder.file("out"));
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("the recording made no project: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" s recorded, a project needs at least 1 s"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("project: /"), std::string::npos) << run.output;
}

// The counter check of a finished project reads its audio back: a whole
// take passes, one sample changed on disk is found.
TEST(LiveRecord, InfoChecksTheCounterPatternOfAProject) {
    test::TempFolder folder;
    const std::string records = folder.file("records");
    const CliRun run = runCli("live --seconds 6 --mics 16 --frame 1024 --grid 80x60 "
                              "--video 320x240 --annotated none --counter-pattern --record "
                              "--records " +
                              records + " --out " + folder.file("out"));
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string project = lastLine(run.output).substr(std::string("project: ").size());
    const CliRun whole = runCli("info --verify-counter " + project);
    EXPECT_EQ(whole.status, 0) << whole.output;
    EXPECT_NE(whole.output.find("counter pattern continuous"), std::string::npos) << whole.output;

    // A stream of zeros over frames 100..109 (the fill for packets lost while
    // streaming) fails the strict check and is counted with --allow-gaps.
    fs::path audio = project;
    audio.replace_extension(".SXA");
    constexpr std::streamoff kFrameBytes = 16 * 3;
    const auto overwrite = [&](std::streamoff at, const std::string& bytes) {
        std::fstream file(audio, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(storage::kRecordHeaderBytes) + at);
        file.write(bytes.data(), std::streamsize(bytes.size()));
    };
    for (int f = 100; f < 110; ++f) {
        overwrite(f * kFrameBytes, std::string(8 * 3, '\0')); // the first stream's 8 channels
    }
    EXPECT_EQ(runCli("info --verify-counter " + project).status, 1);
    const CliRun gaps = runCli("info --verify-counter --allow-gaps " + project);
    EXPECT_EQ(gaps.status, 0) << gaps.output;
    EXPECT_NE(gaps.output.find(", 10 with a stream of zeros"), std::string::npos) << gaps.output;

    // One sample changed elsewhere is found either way.
    overwrite(3 * kFrameBytes + 1, "\x5a");
    for (const char* flags : {"", "--allow-gaps "}) {
        const CliRun broken = runCli(std::string("info --verify-counter ") + flags + project);
        EXPECT_EQ(broken.status, 1) << broken.output;
        EXPECT_NE(broken.output.find("counter pattern broken"), std::string::npos) << broken.output;
    }
}

// Every stream losing the same long stretch of blocks (a stalled bus) makes
// the receive path align again further on: the take keeps its time, the lost
// blocks read back as silence in their place and the counter goes on after
// them, never shifted.
TEST(LiveRecord, BlocksLostOnEveryStreamKeepTheirPlaceAsSilence) {
    struct LossCase {
        int mics;
        int frames_per_block;
        uint32_t after; // about 2 s into the recording
        uint32_t count; // more than the receive path fills with zeros itself
    };
    for (const LossCase c : {LossCase{64, 5, 20000, 400}, LossCase{16, 21, 5000, 300}}) {
        SCOPED_TRACE(c.mics);
        test::TempFolder folder;
        const CliRun run = runCli(
            "live --seconds 8 --mics " + std::to_string(c.mics) +
            " --frame 1024 --grid 80x60 --video 320x240 --annotated none --snapshot-every 100 "
            "--counter-pattern --record --records " +
            folder.file("records") + " --out " + folder.file("out") + " --emulate-loss " +
            std::to_string(c.after) + ":" + std::to_string(c.count));
        ASSERT_EQ(run.status, 0) << run.output;
        // At least the injected stretch; a loaded machine loses more on
        // every stream (transfers the receive FIFO had no room for), and
        // those keep their place the same way.
        const uint64_t lost = numberAfter(run.output, "recording: ");
        EXPECT_GE(lost, c.count) << run.output;
        const std::string project = lastLine(run.output).substr(std::string("project: ").size());
        const CliRun check = runCli("info --verify-counter --allow-gaps " + project);
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_NE(check.output.find("counter pattern continuous"), std::string::npos)
            << check.output;
        // "counter pattern continuous: N frames, G with a stream of zeros"
        EXPECT_GE(numberAfter(check.output, " frames, "),
                  uint64_t(c.count) * uint64_t(c.frames_per_block))
            << check.output;
    }
}

TEST(LiveRecord, UnwritableRecordFolderIsRefusedWithTheTip) {
    test::TempFolder folder;
    test::writeFileText(folder.file("file"), "x");
    const std::string records = folder.file("file/records"); // below a file: cannot exist
    const CliRun run = runCli("live --seconds 1 --mics 16 --frame 1024 --grid 96x54 "
                              "--video 160x90 --annotated none --record --records " +
                              records + " --out " + folder.file("out"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Record Folder '" + records + "' is Read Only!"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("project: "), std::string::npos);
}

// ---- crash trials ---------------------------------------------------------------

pid_t spawnCli(const std::vector<std::string>& arguments, const std::string& log_path) {
    std::vector<char*> argv;
    std::string tool = SONAVIREX_CLI_TOOL;
    argv.push_back(tool.data());
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

uintmax_t sizeOr0(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// One trial: record, kill -9 once the audio has been flushed at least once
// plus a random delay, then recover as the next start does and check.
void crashTrial(uint32_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    test::TempFolder folder;
    const std::string records = folder.file("records");
    const std::string audio = records + "/DEFAULT.SXA";
    const pid_t pid = spawnCli({"live",
                                "--seconds",
                                "60",
                                "--mics",
                                random() % 2 ? "16" : "64",
                                "--frame",
                                "1024",
                                "--grid",
                                "80x60",
                                "--video",
                                "160x90",
                                "--annotated",
                                "none",
                                "--snapshot-every",
                                "100",
                                "--counter-pattern",
                                "--record",
                                "--records",
                                records,
                                "--out",
                                folder.file("out")},
                               folder.file("log.txt"));
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sizeOr0(audio) <= storage::kRecordHeaderBytes &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 700));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_GT(sizeOr0(audio), storage::kRecordHeaderBytes)
        << test::readFileText(folder.file("log.txt"));

    const CliRun run = runCli("recover --verify-counter --records " + records);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("counter pattern continuous"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(records + "/Recovered"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(audio));
}

class CrashTrials : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CrashTrials, KilledRecordingIsRecoveredUpToItsLastFlush) {
    for (uint32_t trial = 0; trial < 5; ++trial) {
        crashTrial(GetParam() * 100 + trial);
    }
}

INSTANTIATE_TEST_SUITE_P(FourSeeds, CrashTrials, ::testing::Values(1u, 2u, 3u, 4u));

TEST(LiveRecord, NextRunRecoversWhatAKilledRunLeft) {
    test::TempFolder folder;
    const std::string records = folder.file("records");
    fs::create_directories(records);
    test::writeFileText(records + "/DEFAULT.SXA",
                        std::string(storage::kRecordHeaderBytes + 10, 'a'));
    test::writeFileText(records + "/~~DEFAULT.SXM", "levels");
    const CliRun run = runCli("live --seconds 2 --mics 16 --frame 1024 --grid 80x60 "
                              "--video 160x90 --annotated none --records " +
                              records + " --out " + folder.file("out"));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("recovered " + records + "/Recovered"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(records + "/DEFAULT.SXA"));
    EXPECT_FALSE(fs::exists(records + "/~~DEFAULT.SXM"));
}

} // namespace
} // namespace sonavirex
