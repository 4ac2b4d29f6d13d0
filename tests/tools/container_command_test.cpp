// pack, info and unpack as processes, on a project recorded by live --record.
#include "cli_test_support.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

namespace fs = std::filesystem;

// Takes the last "project: " in the output. Nine is the length of that prefix, and the path runs
// to the next newline. Without such a line the result is empty, which the caller asserts against.
std::string projectFrom(const CliRun& run) {
    const size_t at = run.output.rfind("project: ");
    if (at == std::string::npos) {
        return "";
    }
    std::string path = run.output.substr(at + 9);
    return path.substr(0, path.find('\n'));
}

// Read in binary mode so the files can be compared byte for byte.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(ContainerCommands, PackInfoUnpackARecordedProject) {
    test::TempFolder folder;
    // The recording goes into the temp folder through --records and --out. --annotated none skips
    // the annotated video.
    const CliRun recorded =
        runCli("live --seconds 5 --mics 16 --frame 1024 --grid 96x54 --video 320x240 "
               "--annotated none --record --records " +
               folder.file("records") + " --out " + folder.file("out"));
    ASSERT_EQ(recorded.status, 0) << recorded.output;
    const std::string project = projectFrom(recorded);
    ASSERT_FALSE(project.empty()) << recorded.output;

    // info also works on the loose project files before they are packed.
    const CliRun loose_info = runCli("info " + project);
    EXPECT_EQ(loose_info.status, 0) << loose_info.output;
    for (const char* line : {"array: KV16.A", "channels: 16", "valid"}) {
        EXPECT_NE(loose_info.output.find(line), std::string::npos) << line << loose_info.output;
    }

    const std::string container = folder.file("packed.Sonavirex");
    const CliRun pack = runCli("pack " + project + " --out " + container);
    ASSERT_EQ(pack.status, 0) << pack.output;
    // A second pack onto the existing container must exit 1 rather than overwrite it.
    EXPECT_EQ(runCli("pack " + project + " --out " + container).status, 1) << "never replaces";

    const CliRun info = runCli("info " + container);
    EXPECT_EQ(info.status, 0) << info.output;
    for (const char* line :
         {"name: packed", "array: KV16.A", "sample rate: 48000 Hz", "channels: 16",
          "member audio: ", "member video: ", "member audio map: ", "member thumbnail: ",
          "member settings: ", "member information: 372 bytes", "valid"}) {
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;
    }

    const CliRun unpack = runCli("unpack " + container + " --out " + folder.file("back"));
    ASSERT_EQ(unpack.status, 0) << unpack.output;
    // replace_extension changes original in place. Each call replaces the previous extension, so
    // every pass points at the project file with that extension.
    fs::path original(project);
    for (const char* extension : {".SXA", ".AVI", ".SXM", ".BMP", ".SXProj"}) {
        // Unpacked files take the container's name, packed, not the project's name.
        const std::string back = folder.file("back/packed") + extension;
        EXPECT_EQ(bytesOf(back), bytesOf(original.replace_extension(extension).string()))
            << extension;
    }

    // A damaged thumbnail member: info says which and exits 1.
    std::string bytes = bytesOf(container);
    // 160 x 120 x 4 + 54 = 76854 bytes: "BM" and the file size.
    const size_t bm = bytes.find(std::string("BM\x36\x2C\x01\x00", 6));
    // Searching for the magic bytes and the file size finds the thumbnail wherever it sits in the
    // container. Offset 28 from "BM" is the bit-count field of the BMP header.
    ASSERT_NE(bm, std::string::npos);
    bytes[bm + 28] = 24; // bits per pixel
    // The temporary ofstream is flushed and closed at the end of this statement, before the tool
    // reads the file.
    std::ofstream(folder.file("damaged.Sonavirex"), std::ios::binary) << bytes;
    const CliRun damaged = runCli("info " + folder.file("damaged.Sonavirex"));
    EXPECT_EQ(damaged.status, 1) << damaged.output;
    EXPECT_NE(damaged.output.find("not valid: thumbnail: not 32 bits per pixel"), std::string::npos)
        << damaged.output;

    // A flipped trailer byte: not a container at all.
    bytes = bytesOf(container);
    bytes[bytes.size() - 20] ^= 1;
    std::ofstream(folder.file("flipped.Sonavirex"), std::ios::binary) << bytes;
    EXPECT_EQ(runCli("info " + folder.file("flipped.Sonavirex")).status, 1);
}

} // namespace
} // namespace sonavirex
