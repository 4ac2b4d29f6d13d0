// "sonavirex-cli firmware" as a process against the emulated array: the
// versions shown, the question (declined on an empty answer), downgrades
// only when allowed, the flash with its progress and the check after the
// restart, and images or options that are refused with a clear line.
#include "cli_test_support.h"
#include "support/temp_folder.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

// Runs the firmware command against the emulated array with images made by writeImage, each a
// buffer of 0xFF bytes holding a patterned code block and two 16-bit version words at kWord1 and
// kWord2. The first test walks through an upgrade with --yes, with a typed yes, with an empty
// answer, a refused and an allowed downgrade, and an array already on the image's version. The
// second feeds a mixed-version, an empty, an all-0xFF and a missing image, no image at all, and
// bad --emulated-firmware values. Each case checks the exit status and text that must or must not
// appear in the output.
constexpr uint32_t kWord1 = 0x81000;
constexpr uint32_t kWord2 = 0x82000;

// A small flash image with version words first and second and some code.
std::string writeImage(test::TempFolder& folder, const std::string& name, uint16_t first,
                       uint16_t second) {
    // Just long enough to hold the second word plus 8 bytes; everything not written below stays
    // 0xFF.
    std::vector<char> bytes(kWord2 + 8, char(0xFF));
    // 1000 bytes from offset 0x1000 get values from 0 to 250, so none of them is 0xFF.
    for (int i = 0; i < 1000; ++i) {
        bytes[0x1000 + i] = char(i * 7 % 251);
    }
    // Each word is stored low byte first.
    const auto put = [&](uint32_t at, uint16_t word) {
        bytes[at] = char(word & 0xFF);
        bytes[at + 1] = char(word >> 8);
    };
    put(kWord1, first);
    put(kWord2, second);
    const std::string path = folder.file(name);
    // The temporary stream is written and closed at the end of this statement, before the path is
    // returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

TEST(FirmwareCommand, AsksFlashesAndChecksTheVersionAfterTheRestart) {
    test::TempFolder folder;
    const std::string current = writeImage(folder, "current.bin", 0xAAF, 0xAAF);
    const std::string older = writeImage(folder, "older.bin", 0xA8F, 0xA8F);
    const std::string yes = folder.file("yes.txt");
    // The answer file fed as standard input in the second case.
    std::ofstream(yes) << "y\n";
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::vector<std::string> said;
        std::string never_said;
    };
    const Case cases[] = {
        {"an upgrade flashed after --yes",
         "--image " + current + " --emulated-firmware 0x0A9F --yes",
         0,
         {"emulated array\n", "device 0: firmware v1.1.2.159, image v1.1.2.175 (upgrade)\n",
          "device 0: 0%\n", "device 0: 100%\n", "installed v1.1.2.175 on 1 device\n"},
         "Flash 1 device?"},
        {"an upgrade flashed after the user's yes",
         "--image " + current + " --emulated-firmware 0x0A9F < " + yes,
         0,
         {"Flash 1 device? [y/N]", "installed v1.1.2.175 on 1 device\n"},
         "not flashed"},
        {"no answer flashes nothing",
         "--image " + current + " --emulated-firmware 0x0A9F < /dev/null",
         1,
         {"Flash 1 device? [y/N]", "not flashed\n"},
         "installed"},
        {"a downgrade is refused without --allow-downgrade",
         "--image " + older + " --emulated-firmware 0x0A9F --yes",
         1,
         {"(downgrade)", "needs --allow-downgrade"},
         "installed"},
        {"a downgrade flashed when allowed",
         "--image " + older + " --emulated-firmware 0x0A9F --yes --allow-downgrade",
         0,
         {"installed v1.1.2.143 on 1 device\n"},
         "failed"},
        {"an array on the image's firmware needs nothing",
         "--image " + current,
         0,
         {"nothing to flash: the array runs v1.1.2.175\n"},
         "Flash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // --array emulated comes before every case's arguments.
        const CliRun run = runCli("firmware --array emulated " + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const std::string& text : c.said) {
            EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
        }
        // never_said must be absent; for the --yes case that is the prompt, so --yes must skip the
        // question.
        EXPECT_EQ(run.output.find(c.never_said), std::string::npos) << run.output;
    }
}

TEST(FirmwareCommand, RefusesBadImagesAndOptions) {
    test::TempFolder folder;
    // Two different version words in one image.
    const std::string mixed = writeImage(folder, "mixed.bin", 0xAAF, 0xA9F);
    const std::string empty = folder.file("empty.bin");
    std::ofstream(empty).flush();
    const std::string blank = folder.file("blank.bin");
    // 64 bytes that are all 0xFF.
    std::ofstream(blank, std::ios::binary) << std::string(64, char(0xFF));
    struct Case {
        std::string arguments;
        int status;
        std::string said;
    };
    // Status 1 for an image that is read but rejected, 2 for a missing file or a bad option.
    const Case cases[] = {
        {"--image " + mixed, 1, "mixed.bin: "},
        {"--image " + empty, 1, "empty.bin: the file is empty"},
        {"--image " + blank, 1, "blank.bin: "},
        {"--image " + folder.file("missing.bin"), 2, "--image"},
        {"", 2, "--image"},
        {"--image " + mixed + " --emulated-firmware 0x1FFFF", 2, "--emulated-firmware"},
        {"--image " + mixed + " --emulated-firmware v1", 2, "--emulated-firmware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // --yes and an empty standard input keep any case from waiting on a prompt.
        const CliRun run =
            runCli("firmware --array emulated --yes " + c.arguments + " < /dev/null");
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        // No case may report an installation.
        EXPECT_EQ(run.output.find("installed"), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace sonavirex
