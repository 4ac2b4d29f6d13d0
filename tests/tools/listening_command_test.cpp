// sonavirex-cli live with listening, run as a child process: the emulated
// array hears two tones at two points; the beam steered at each point and a
// virtual microphone at each point give WAV files in which their own tone
// dominates. With --play the beam reaches the sound server's default output.

#include "audio/capture/pcm_capture.h"
#include "audio/pulse/pulse_source.h"
#include "cli_test_support.h"
#include "support/eventually.h"
#include "support/private_sound_server.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <cmath>
#include <sndfile.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// Runs the live command on an emulated 16-microphone scene with one tone on each side, as set in
// kScene, and checks what it writes. WAV files are read with libsndfile and judged by the Goertzel
// power of each tone, own tone over the other in dB. One test starts a private sound server,
// captures the monitor of its 'listen' output and checks the played beam; another points the tool
// at a socket where no server runs. A table of impossible listening options must each end with
// status 2 and exactly one line of output.
constexpr double kLeftHz = 1500.0;  // at x = -0.8 m
constexpr double kRightHz = 2500.0; // at x = +0.8 m
// The trailing space lets callers append further options directly.
const std::string kScene = "live --seconds 4 --mics 16 --frame 1024 --grid 96x54 --distance 2 "
                           "--video 160x90 --annotated none --snapshot-every 100 "
                           "--source=-0.8,0,2,tone:1500 --source 0.8,0,2,tone:2500 ";

struct Wav {
    int rate = 0;
    std::vector<short> samples;
};

// Returns false for a file that cannot be opened, has more than one channel, or yields fewer
// frames than its header states.
bool readWav(const std::string& path, Wav& wav) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 1) {
        return false;
    }
    wav.rate = info.samplerate;
    wav.samples.resize(size_t(info.frames));
    const sf_count_t got = sf_read_short(file, wav.samples.data(), info.frames);
    sf_close(file);
    return got == info.frames;
}

// Goertzel recurrence: with c = 2cos(2πf/rate) the last two states give the squared magnitude of
// the signal's component at hz, without a full transform. E.g. 1500 Hz at 48000 gives c =
// 2cos(π/16) ≈ 1.962.
double goertzelPower(const short* x, size_t n, double hz, int rate) {
    const double c = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Own tone over the other one, in dB, over the second half (the separation
// has settled by then).
double ownOverOther(const Wav& wav, double own_hz, double other_hz) {
    const size_t half = wav.samples.size() / 2;
    const short* x = wav.samples.data() + half;
    const size_t n = wav.samples.size() - half;
    // Adding 1 to both powers turns silence into 0 dB instead of a log of 0 or a division by zero;
    // 10 log10 because these are powers.
    return 10.0 * std::log10((goertzelPower(x, n, own_hz, wav.rate) + 1.0) /
                             (goertzelPower(x, n, other_hz, wav.rate) + 1.0));
}

TEST(ListeningCommand, BeamAndVirtualMicrophonesHearTheirOwnTone) {
    struct Case {
        const char* point;
        double own_hz;
        double other_hz;
    };
    const Case cases[] = {{"-0.8,0", kLeftHz, kRightHz}, {"0.8,0", kRightHz, kLeftHz}};
    for (const Case& c : cases) {
        test::TempFolder folder;
        const std::string beam = folder.file("beam.wav");
        // The microphones are given with the listened point second, so that
        // the order of the files is checked too.
        const std::string other = c.own_hz == kLeftHz ? "0.8,0" : "-0.8,0";
        const CliRun run = runCli(kScene + "--out " + folder.path() + " --listen=" + c.point +
                                  " --wav " + beam + " --vmic=" + other + " --vmic=" + c.point +
                                  " --wav-dir " + folder.file("vmics"));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("wrote " + beam), std::string::npos) << run.output;

        Wav wav;
        ASSERT_TRUE(readWav(beam, wav)) << beam;
        EXPECT_EQ(wav.rate, 48000);
        // A loaded machine maps only part of the run's seconds, so ask for
        // enough signal to measure (a quarter second), not for real time.
        EXPECT_GT(wav.samples.size(), size_t(48000 / 4)) << "enough signal to measure";
        const double beam_db = ownOverOther(wav, c.own_hz, c.other_hz);
        EXPECT_GT(beam_db, 10.0) << "beam at " << c.point;

        Wav listened;
        Wav elsewhere;
        // The files are numbered in the order of the --vmic options: vmic-1 is the other point,
        // vmic-2 the listened one.
        ASSERT_TRUE(readWav(folder.file("vmics/vmic-2.wav"), listened));
        ASSERT_TRUE(readWav(folder.file("vmics/vmic-1.wav"), elsewhere));
        // Each virtual microphone file must hold as many samples as the beam file.
        EXPECT_EQ(listened.samples.size(), wav.samples.size());
        const double vmic_db = ownOverOther(listened, c.own_hz, c.other_hz);
        const double other_db = ownOverOther(elsewhere, c.other_hz, c.own_hz);
        EXPECT_GT(vmic_db, 10.0) << "virtual microphone at " << c.point;
        EXPECT_GT(other_db, 10.0) << "virtual microphone at " << other;
        std::printf("separation at %s: beam %.1f dB, virtual microphone %.1f dB (other %.1f dB)\n",
                    c.point, beam_db, vmic_db, other_db);
    }
}

TEST(ListeningCommand, RefusesImpossibleListeningWithOneLine) {
    // Sixteen virtual microphones, one over the 15 quoted for a 16-microphone array; thirty-two
    // below is one over the 31 quoted for 64.
    std::string sixteen;
    for (int i = 0; i < 16; ++i) {
        sixteen += " --vmic 0,0";
    }
    std::string thirty_two;
    for (int i = 0; i < 32; ++i) {
        thirty_two += " --vmic 0,0";
    }
    struct Case {
        std::string arguments;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"--mics 16" + sixteen, "--vmic: 16 virtual microphones given; an array of 16 "
                                "microphones takes at most 15"},
        {"--mics 64" + thirty_two, "takes at most 31"},
        {"--listen 3,0", "--listen: 3,0 lies outside the grid"},
        {"--listen=0,-0.95", "--listen: 0,-0.95 lies outside the grid"},
        {"--distance 1 --vmic 1,0", "--vmic: 1,0 lies outside the grid"},
        {"--listen 0,0,2", "--listen: '0,0,2' is not x,y in metres"},
        {"--vmic 1", "--vmic: '1' is not x,y in metres"},
        {"--vmic nan,0", "--vmic: 'nan,0' is not x,y"},
        {"--wav a.wav", "--wav: needs --listen"},
        {"--wav-dir d", "--wav-dir: needs at least one --vmic"},
    };
    for (const Case& c : cases) {
        const CliRun run =
            runCli("live --seconds 1 --annotated none --out /nonexistent " + c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
        // Exactly one newline: the refusal is a single line and nothing else is printed.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
}

TEST(ListeningCommand, PlayReachesTheDefaultOutput) {
    test::PrivateSoundServer server;
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    audio::PulseClient client("Sonavirex tests");
    audio::PulseSource source(client);
    audio::PcmRing captured;
    audio::PcmCapture capture("monitor", source, captured);
    // Capture from the monitor of the 'listen' output starts before the tool runs, and the test
    // waits up to 5 s until it is running.
    ASSERT_TRUE(capture.start("listen.monitor", 48000));
    ASSERT_TRUE(test::eventually([&] { return capture.capturing(); }, std::chrono::seconds(5)));
    test::TempFolder folder;
    const CliRun run = runCli(kScene + "--out " + folder.path() + " --listen=-0.8,0 --play");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("on 'listen'"), std::string::npos) << run.output;
    EXPECT_TRUE(capture.stopWithin());
    std::vector<int32_t> pcm(captured.available());
    // read may return fewer samples than were available; the vector is cut to the count read.
    pcm.resize(size_t(captured.read(pcm.data(), int(pcm.size()))));
    std::vector<short> loud;
    // Captured samples are 32-bit and the top 16 bits are the 16-bit value; samples are dropped
    // until the first non-zero one, and after it every sample is kept.
    for (int32_t s : pcm) {
        if (std::abs(s >> 16) > 0 || !loud.empty()) {
            loud.push_back(short(s >> 16));
        }
    }
    ASSERT_GT(loud.size(), size_t(48000)) << "at least a second of the beam came out";
    // The kept samples are judged as 48 kHz sound, the rate the capture was started with.
    Wav wav{48000, loud};
    EXPECT_GT(ownOverOther(wav, kLeftHz, kRightHz), 10.0);
}

TEST(ListeningCommand, PlayWithoutASoundServerRunsOnWithATip) {
    test::TempFolder folder;
    // PULSE_SERVER points the client at a socket path in an empty folder, so no server is found
    // there.
    const std::string command = "PULSE_SERVER=unix:" + folder.file("nobody") + " " +
                                std::string(SONAVIREX_CLI_TOOL) + " " + kScene + "--out " +
                                folder.path() + " --listen 0,0 --play 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    // pclose returns the wait status, decoded with WIFEXITED and WEXITSTATUS; the run must still
    // end with 0.
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("listening: closed"), std::string::npos) << output;
    EXPECT_NE(output.find("No sound server found"), std::string::npos) << output;
    // The map line proves the run went on after playback could not start.
    EXPECT_NE(output.find("maps (grid 96x54"), std::string::npos) << "the map went on\n" << output;
}

} // namespace
} // namespace sonavirex
