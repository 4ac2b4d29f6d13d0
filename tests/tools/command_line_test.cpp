// The command line of sonavirex-cli, run as a child process: every refused
// command line ends with exit code 2 and one line on stderr naming the
// option at fault, and writes nothing; --help lists every option with its
// unit; --version prints the project version.

#include "cli_test_support.h"
#include "sonavirex_version.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// One refused command line: the text after the verb, and a piece of text the single output line
// must contain somewhere.
struct Refused {
    const char* arguments;
    const char* named; // what the one line must name
};

// Splits on '\n' only. A trailing newline adds no empty last element, and empty text gives no
// lines, so a silent run fails the one-line check.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

// The prefix must start the line, while named may appear anywhere in it. Every failure message
// repeats the arguments so a failing case in a loop can be identified.
void expectRefused(const std::string& arguments, const std::string& prefix,
                   const std::string& named) {
    const CliRun run = runCli(arguments);
    EXPECT_EQ(run.status, 2) << arguments << "\n" << run.output;
    const std::vector<std::string> said = lines(run.output);
    // ASSERT returns from this helper on a wrong line count, so said[0] is never read from an
    // empty vector.
    ASSERT_EQ(said.size(), 1u) << arguments << "\n" << run.output;
    // rfind(prefix, 0) == 0 is a starts-with test: the search may only begin at position 0.
    EXPECT_EQ(said[0].rfind(prefix, 0), 0u) << arguments << "\n" << said[0];
    EXPECT_NE(said[0].find(named), std::string::npos) << arguments << "\n" << said[0];
}

TEST(CommandLine, SceneRefusesWhatItCannotRunAndWritesNothing) {
    // Each case breaks one thing on an otherwise valid scene. The named text is usually the option
    // at fault, but a stray positional value such as 1,1,1 must be quoted itself.
    const Refused cases[] = {
        {"", "--source"},                            // no source
        {"--source 1,2", "--source"},                // two coordinates
        {"--source 0,0,-1", "--source"},             // behind the array
        {"--source 0,0,nan", "--source"},            // not a number
        {"--source 0,0,2,whistle", "--source"},      // unknown signal
        {"--source 0,0,2,tone:0", "--source"},       // no frequency
        {"--source 0,0,2 --source 0,0", "--source"}, // the second one is bad
        {"--source 0,0,2 --source", "--source"},     // a value is missing
        {"--source 0,0,2 1,1,1", "1,1,1"},           // one value per --source
        {"--source 0,0,2 --mics 17", "--mics"},
        {"--source 0,0,2 --mics", "--mics"},
        {"--source 0,0,2 --mics 32 --mics 64", "--mics"},
        {"--source 0,0,2 --mics 32.0", "--mics"},
        {"--source 0,0,2 --grid 300x300", "--grid"},
        {"--source 0,0,2 --grid 96x54x2", "--grid"},
        {"--source 0,0,2 --frame 1000", "--frame"},
        {"--source 0,0,2 --frame 4096 --hires 8", "--hires"},
        {"--source 0,0,2 --hires 3", "--hires"},
        {"--source 0,0,2 --rate 44100", "--rate"},
        {"--source 0,0,2 --overlap 3", "--overlap"},
        {"--source 0,0,2 --distance 2m", "--distance"},
        {"--source 0,0,2 --distance 0.1", "--distance"},
        {"--source 0,0,2 --distance 1e400", "--distance"},
        {"--source 0,0,2 --distance 0x10", "--distance"},
        {"--source 0,0,2 --distance +-2", "--distance"},
        {"--source 0,0,2 --band 5000:100", "--band"},
        {"--source 0,0,2 --band 100:30000", "--band"}, // above half of 48000 Hz
        {"--source 0,0,2 --weighting B", "--weighting"},
        {"--source 0,0,2 --noise -0.1", "--noise"},
        {"--source 0,0,2 --range 31", "--range"},
        {"--source 0,0,2 --blocks 1.5", "--blocks"},
        {"--source 0,0,2 --threads 0", "--threads"},
        {"--source 0,0,2 --bogus 1", "--bogus"},
        {"--source 0,0,2 -x", "-x"},
    };
    // One output path serves every case, so a case that wrongly created the file would also fail
    // the existence check of every later case.
    test::TempFolder folder;
    const std::string out = folder.file("never.png");
    for (const Refused& c : cases) {
        expectRefused(std::string("scene ") + c.arguments + " --out " + out,
                      "sonavirex-cli scene: ", c.named);
        EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
    }
}

// These cases need no --source, because live runs without one. --version is valid only before a
// verb and is refused here as an option of live.
TEST(CommandLine, LiveRefusesWhatItCannotRunAndWritesNothing) {
    const Refused cases[] = {
        {"--seconds -1", "--seconds"},
        {"--seconds 0", "--seconds"},
        {"--seconds 5s", "--seconds"},
        {"--seconds", "--seconds"},
        {"--mics 20", "--mics"},
        {"--source 1,2", "--source"},
        {"--source 0,0,-1", "--source"},
        {"--source 0,0,2,sweep:100", "--source"},
        {"--grid 100x100", "--grid"},
        {"--frame 1000", "--frame"},
        {"--distance 0", "--distance"},
        {"--snapshot-every 0", "--snapshot-every"},
        {"--video 2x2", "--video"},
        {"--video 287x162", "--video"},
        {"--video 640", "--video"},
        {"--annotated x.png", "--annotated"},
        {"--annotated ../x.mp4", "--annotated"},
        {"--bogus 1", "--bogus"},
        {"--seconds 1 extra", "extra"},
        {"--version", "--version"},
    };
    test::TempFolder folder;
    // For live, --out is a folder, and that folder must not appear either.
    const std::string out = folder.file("live");
    for (const Refused& c : cases) {
        expectRefused(std::string("live ") + c.arguments + " --out " + out,
                      "sonavirex-cli live: ", c.named);
        EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
    }
}

// With no verb, the line lists the verbs. An unknown verb is quoted, and an unknown option in the
// verb's place is named as given.
TEST(CommandLine, TheToolRefusesAMissingOrUnknownVerb) {
    expectRefused("", "sonavirex-cli: ", "scene, live");
    expectRefused("launch", "sonavirex-cli: ", "'launch'");
    expectRefused("--bogus", "sonavirex-cli: ", "--bogus");
}

// Good command lines parse: with --help added they print the help and exit 0
// instead of running, after every value was checked (a bad one is refused
// even next to --help).
TEST(CommandLine, GoodCommandLinesAreTaken) {
    // The cases cover the --option=value form, leading plus signs, a decimal without a leading
    // zero, several sources with each kind of signal, and --annotated none.
    const char* cases[] = {
        "scene --source 0.8,-0.45,2",
        "scene --source -0.8,0.3,3,tone:2000 --source 0,0,2,sweep:100:8000 --source 1,1,4,speech "
        "--mics 16 --rate 96000 --frame 1024 --overlap 2 --grid 96x54 --distance 2.3 --hires 8 "
        "--weighting A --band 100:40000 --noise 0 --range 20 --blocks 3 --threads 2 --out m.png",
        "scene --source=0,0,2,noise --grid=640x480",
        "scene --source +0.8,-0.45,+2 --mics +16 --distance .5",
        "live",
        "live --seconds 0.5 --out x --mics 32 --source 0.5,-0.3,2 --source -1,0,3,tone:1500 "
        "--grid 160x90 --frame 2048 --distance 4 --snapshot-every 0.25 --video 320x180 "
        "--annotated run.avi",
        "live --annotated none",
    };
    for (const char* arguments : cases) {
        const CliRun run = runCli(std::string(arguments) + " --help");
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("Usage:"), std::string::npos) << arguments << "\n" << run.output;
    }
    // --mics 20 is also refused by live above. Here it shows that a bad value still ends with exit
    // code 2 when --help follows it.
    EXPECT_EQ(runCli("scene --mics 20 --help").status, 2);
}

// The leading space in units such as " m" and " s" makes them match only where a word begins with
// that letter.
struct Listed {
    const char* option;
    const char* unit; // on the option's help line
};

// Each option must appear on at least one help line, and every line that lists it is checked, not
// just the first.
void expectListed(const std::string& verb, const std::vector<Listed>& options) {
    const CliRun run = runCli(verb + " --help");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> help = lines(run.output);
    for (const Listed& listed : options) {
        bool found = false;
        for (size_t i = 0; i < help.size(); ++i) {
            // A line matches when, after its indent, it starts with the option followed by a
            // space, so --frame would not match a longer name such as --frame-size.
            const size_t start = help[i].find_first_not_of(' ');
            if (start == std::string::npos ||
                help[i].compare(start, std::string(listed.option).size() + 1,
                                std::string(listed.option) + " ") != 0) {
                continue;
            }
            found = true;
            // A long option name puts the description on the next line.
            const bool continued = i + 1 < help.size() && help[i + 1].rfind("          ", 0) == 0;
            const std::string entry = help[i] + (continued ? help[i + 1] : "");
            // The unit only has to appear somewhere in the joined entry, either on the option line
            // or on its continuation.
            EXPECT_NE(entry.find(listed.unit), std::string::npos)
                << verb << " " << listed.option << ": " << entry;
        }
        EXPECT_TRUE(found) << verb << " --help does not list " << listed.option << "\n"
                           << run.output;
    }
}

TEST(CommandLine, HelpListsEveryOptionWithItsUnit) {
    expectListed("scene", {{"--source", "metres"},
                           {"--mics", "microphones"},
                           {"--rate", "Hz"},
                           {"--frame", "samples"},
                           {"--overlap", "divisor"},
                           {"--grid", "grid points"},
                           {"--distance", " m"},
                           {"--hires", "HiRes"},
                           {"--weighting", "none"},
                           {"--band", "Hz"},
                           {"--noise", "of full scale"},
                           {"--range", "dB"},
                           {"--blocks", "blocks"},
                           {"--threads", "threads"},
                           {"--out", "PNG"}});
    expectListed("live", {{"--seconds", " s"},
                          {"--out", "folder"},
                          {"--mics", "microphones"},
                          {"--source", "metres"},
                          {"--grid", "grid points"},
                          {"--frame", "samples"},
                          {"--distance", " m"},
                          {"--snapshot-every", " s"},
                          {"--video", "pixels"},
                          {"--annotated", ".mp4"}});
    // Tool-level help is only searched for each name anywhere in its output, not line by line.
    const CliRun tool = runCli("--help");
    EXPECT_EQ(tool.status, 0);
    for (const char* listed : {"scene", "live", "--version", "--help"}) {
        EXPECT_NE(tool.output.find(listed), std::string::npos) << listed << "\n" << tool.output;
    }
}

TEST(CommandLine, VersionIsTheProjectVersion) {
    const CliRun run = runCli("--version");
    EXPECT_EQ(run.status, 0);
    // The comparison is exact: one line, a single trailing newline and nothing else, with the
    // version taken from sonavirex_version.h.
    EXPECT_EQ(run.output, std::string("sonavirex-cli ") + SONAVIREX_VERSION + "\n");
}

} // namespace
} // namespace sonavirex
