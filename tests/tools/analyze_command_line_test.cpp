// The command line of "sonavirex-cli analyze", run as a child process: what
// can be refused before the project is read is refused with exit code 2 and
// one line naming the option, writing nothing; --help lists every option
// with its unit; good command lines are taken.

#include "cli_test_support.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// Each case pairs the arguments after analyze with the text the refusal must contain; this test
// never creates p.SXProj.
TEST(AnalyzeCommandLine, RefusesWhatItCannotRunAndWritesNothing) {
    struct Refused {
        const char* arguments;
        const char* named;
    };
    // Besides bad values, the cases include malformed ones: a band with one bound or a non-number,
    // a distance with a unit suffix, a hole with one or four fields or a zero size, a second
    // project and an unknown option.
    const Refused cases[] = {
        {"", "PROJECT"},
        {"p.SXProj --band 500", "--band"},
        {"p.SXProj --band 500,x", "--band"},
        {"p.SXProj --band 4000,500", "--band"},
        {"p.SXProj --frame 1000", "--frame"},
        {"p.SXProj --frame 4096 --hires 8", "--hires"},
        {"p.SXProj --overlap 3", "--overlap"},
        {"p.SXProj --grid 100x100", "--grid"},
        {"p.SXProj --distance 0.2", "--distance"},
        {"p.SXProj --distance 2m", "--distance"},
        {"p.SXProj --hires 5", "--hires"},
        {"p.SXProj --weighting B", "--weighting"},
        {"p.SXProj --hole 1", "--hole"},
        {"p.SXProj --hole 1,2,3,4", "--hole"},
        {"p.SXProj --hole 1,2,0", "--hole"},
        {"p.SXProj --hole a,b", "--hole"},
        {"p.SXProj --from -1", "--from"},
        {"p.SXProj --to 0", "--to"},
        {"p.SXProj --from 5 --to 2", "--to"},
        {"p.SXProj --range 40", "--range"},
        {"p.SXProj --annotated avi", "--annotated"},
        {"p.SXProj --threads 0", "--threads"},
        {"p.SXProj q.SXProj", "q.SXProj"},
        {"p.SXProj --bogus", "--bogus"},
        {"p.SXProj --play", "--play"},
        {"p.SXProj --listen 0,0", "--listen"},
        {"p.SXProj --listen 1 --wav a.wav", "--listen"},
        {"p.SXProj --vmic 0,0", "--vmic"},
        {"p.SXProj --vmic 0,0,1 --wav-dir d", "--vmic"},
    };
    test::TempFolder folder;
    // The --out folder is never made beforehand, so if it exists after a run, something was
    // written.
    const std::string out = folder.file("never");
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliRun run = runCli(std::string("analyze ") + c.arguments + " --out " + out);
        EXPECT_EQ(run.status, 2) << run.output;
        // rfind from position 0 can only match at the start, so this checks that the line begins
        // with the program's prefix.
        EXPECT_EQ(run.output.rfind("sonavirex-cli analyze: ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
        // Exactly one newline means the refusal is a single line.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(AnalyzeCommandLine, HelpListsEveryOptionAndGoodLinesAreTaken) {
    const CliRun help = runCli("analyze --help");
    ASSERT_EQ(help.status, 0) << help.output;
    // Each option must be followed by its unit text within its own line or the next; the peaks.csv
    // entry must mention its time_s column.
    const std::pair<const char*, const char*> listed[] = {
        {"--band", "Hz"},         {"--frame", "samples"},
        {"--overlap", "divisor"}, {"--grid", "grid points"},
        {"--distance", " m"},     {"--hires", "HiRes"},
        {"--weighting", "A"},     {"--hole", "metres"},
        {"--from", " s"},         {"--to", " s"},
        {"--range", "dB"},        {"--annotated", "mp4"},
        {"--out", "folder"},      {"--threads", "threads"},
        {"peaks.csv", "time_s"},
    };
    for (const auto& [option, unit] : listed) {
        const size_t at = help.output.find(option);
        ASSERT_NE(at, std::string::npos) << option << "\n" << help.output;
        // line_end is the end of the line after the one holding the option, so the unit may sit on
        // a continuation line; when there is no such newline, npos makes substr take the rest of
        // the output.
        const size_t line_end = help.output.find('\n', help.output.find('\n', at) + 1);
        EXPECT_NE(help.output.substr(at, line_end - at).find(unit), std::string::npos)
            << option << "\n"
            << help.output;
    }
    // --help is appended to each line, so exit status 0 is expected even though this test never
    // writes p.SXProj.
    const char* good[] = {
        "analyze p.SXProj",
        "analyze p.Sonavirex --band 500,4000 --frame 2048 --overlap 2 --grid 160x90 "
        "--distance 2.2 --hires 2 --weighting Z --hole -0.4,-0.2,3 --hole 0.5,0.1 --from 1 "
        "--to 9.5 --range 20 --annotated mp4 --out x --threads 2",
        "analyze p.SXProj --band 100:8000 --weighting C --annotated none",
    };
    for (const char* arguments : good) {
        const CliRun run = runCli(std::string(arguments) + " --help");
        EXPECT_EQ(run.status, 0) << arguments << "\n" << run.output;
    }
}

} // namespace
} // namespace sonavirex
