// pack --segment as a process: stretches of a project packed as a container,
// the refusals that leave everything as it was, and the option's strict form.
#include "cli_test_support.h"
#include "project_fixture.h"
#include "storage/container/project_container.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary so a container can be compared byte for byte before and after the
// refused packs.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The five-second record has a video member, because a videoRate above 0 makes writeSceneProject
// also write NAME.AVI, which is why info below lists "member video".
TEST(PackSegments, StretchesOfAProjectBecomeAContainer) {
    test::TempFolder folder;
    test::ProjectSpec spec;
    spec.seconds = 5.2;
    spec.videoRate = 10;
    const std::string project = test::writeSceneProject(folder.path(), "take", spec);
    ASSERT_FALSE(project.empty());

    const std::string out = folder.file("part.Sonavirex");
    // Given out of order and overlapping: packed in time order, once.
    const CliRun pack =
        runCli("pack " + project + " --segment 4,5 --segment 1,2 --segment 1.5,2.5 --out " + out);
    ASSERT_EQ(pack.status, 0) << pack.output;
    // Overlapping 1–2 and 1.5–2.5 merge into 1–2.5, which is 1.5 s, and 4–5 adds 1.0 s, so the
    // container reports 2.5 s and not the 3.5 s the three stretches add up to.
    EXPECT_NE(pack.output.find("wrote " + out + " (2.500 s)"), std::string::npos) << pack.output;
    const CliRun info = runCli("info " + out);
    EXPECT_EQ(info.status, 0) << info.output;
    for (const char* line :
         {"duration: 2.500 s", "member video: ", "member audio map: ", "valid"}) {
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;
    }

    // Again from the container, onto a new name; onto itself or another
    // existing file it is refused and nothing changes.
    const std::string again = folder.file("again.Sonavirex");
    // A container is an accepted source for pack too; this writes a second container that the
    // refusal loop below uses as an existing target.
    const CliRun second = runCli("pack " + out + " --segment 0,1 --out " + again);
    ASSERT_EQ(second.status, 0) << second.output;
    // Snapshots are taken before the refused runs, so that the checks at the end can prove neither
    // file was touched.
    const std::string packed = bytesOf(out);
    const std::string packed_again = bytesOf(again);
    // The first target is the source container itself and the second is an existing container;
    // both must fail with status 1 and a message naming the target in quotes.
    for (const std::string& target : {out, again}) {
        const CliRun refused = runCli("pack " + out + " --segment 0,1 --out " + target);
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_NE(refused.output.find("sonavirex-cli pack: '" + target + "'"), std::string::npos)
            << refused.output;
    }
    EXPECT_EQ(bytesOf(out), packed);
    EXPECT_EQ(bytesOf(again), packed_again);
}

// The record is 5.2 s long: a stretch running past its end is cut there, one
// lying wholly past it is refused by number, and nothing is written.
TEST(PackSegments, StretchesPastTheEndOfTheRecord) {
    test::TempFolder folder;
    test::ProjectSpec spec;
    spec.seconds = 5.2;
    spec.videoRate = 10;
    const std::string project = test::writeSceneProject(folder.path(), "take", spec);
    ASSERT_FALSE(project.empty());
    // Each case gives the segment options, the expected exit status and a text the output must
    // contain; segments are numbered from 1 in the order they are given.
    const struct {
        const char* segments;
        int status;
        const char* says;
    } cases[] = {
        {"--segment 4,9", 0, "(1.200 s)"},
        {"--segment 1,2 --segment 9,10", 1,
         "sonavirex-cli pack: segment 2 (9.000 s to 10.000 s) lies past the end of the record "
         "(5.200 s)"},
        {"--segment 5.25,6", 1, "segment 1 (5.250 s to 6.000 s) lies past the end"},
        {"--segment 60,70 --segment 80,90", 1, "segment 1 (60.000 s to 70.000 s)"},
    };
    // Worked cases: 4–9 is cut at 5.2, giving 1.2 s. In 1–2 plus 9–10 only the second segment is
    // refused. 5.25–6 starts just past the end. With two stretches past the end, only segment 1 is
    // named.
    for (const auto& c : cases) {
        const std::string out = folder.file("cut.Sonavirex");
        // Every case writes the same file name, so it is removed first and the existence check
        // below reflects only this case's run.
        fs::remove(out);
        const CliRun run =
            runCli("pack " + project + " " + std::string(c.segments) + " --out " + out);
        EXPECT_EQ(run.status, c.status) << c.segments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.segments << "\n" << run.output;
        // The output exists exactly when the run succeeded, so a refused stretch leaves no partial
        // container.
        EXPECT_EQ(fs::exists(out), c.status == 0) << c.segments;
    }
}

TEST(PackSegments, BadSegmentsAreUsageErrorsNamingTheOption) {
    test::TempFolder folder;
    const std::string out = folder.file("x.Sonavirex");
    // Covers reversed and empty stretches, a wrong number of values, non-numbers, a negative
    // start, nan, inf and very large or barely longer ends, plus empty fields on either side of
    // the comma.
    for (const char* value : {"2,1", "1,1", "1", "a,2", "1,2,3", "-1,2", "1,nan", "1,inf",
                              "0,5000000", "1,1.0001", "", ",2", "1,"}) {
        // p.SXProj is never created, so exit status 2 and the option's name come from the usage
        // check of the value. Single quotes keep "" and ",2" as one shell argument.
        const CliRun run = runCli("pack " + folder.file("p.SXProj") + " --segment '" +
                                  std::string(value) + "' --out " + out);
        EXPECT_EQ(run.status, 2) << value << ": " << run.output;
        EXPECT_NE(run.output.find("--segment"), std::string::npos) << value << ": " << run.output;
        // The only newline is the last character, so each refusal is exactly one line.
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << value << ": one line\n"
                                                                << run.output;
    }
    EXPECT_FALSE(fs::exists(out));
}

TEST(CompactCommand, ReclaimsWhatUpdatesLeftAndRefusesWhatIsNoContainer) {
    test::TempFolder folder;
    test::ProjectSpec spec;
    spec.seconds = 1.2;
    const std::string project = test::writeSceneProject(folder.path(), "take", spec);
    ASSERT_FALSE(project.empty());
    // Creating from folder/take yields take.Sonavirex, the path used on the next line.
    ASSERT_TRUE(storage::createContainer(folder.file("take"), folder.file("take")));
    const std::string container = folder.file("take.Sonavirex");
    std::ofstream(folder.file("c.SXSUB"), std::ios::binary) << std::string(100000, 'c');
    // Each update adds a 100000-byte comments member. Two updates give the container space for
    // compact to reclaim.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(storage::updateContainer(
            container, {{storage::MemberType::Comments, folder.file("c.SXSUB")}}));
    }
    const auto before = fs::file_size(container);
    const CliRun compact = runCli("compact " + container);
    ASSERT_EQ(compact.status, 0) << compact.output;
    // The report is "before -> after bytes", with after read once compact has finished.
    EXPECT_NE(compact.output.find(std::to_string(before) + " -> " +
                                  std::to_string(fs::file_size(container)) + " bytes"),
              std::string::npos)
        << compact.output;
    EXPECT_LT(fs::file_size(container), before);
    EXPECT_EQ(runCli("info " + container).status, 0);
    // A second compact right after the first finds nothing left to reclaim.
    EXPECT_NE(runCli("compact " + container).output.find("nothing to reclaim"), std::string::npos);

    const struct {
        std::string arguments;
        int status;
    } refused[] = {{"compact " + project, 1},
                   {"compact " + folder.file("none.Sonavirex"), 1},
                   {"compact", 2},
                   {"compact " + container + " --out x", 2}};
    for (const auto& r : refused) {
        const CliRun run = runCli(r.arguments);
        EXPECT_EQ(run.status, r.status) << r.arguments << "\n" << run.output;
    }
    EXPECT_EQ(runCli("compact --help").status, 0);
}

} // namespace
} // namespace sonavirex
