// sonavirex-cli devices, udev-rule and reset as processes, and the device
// options of live: on a machine without arrays and cameras the stand-ins
// are named; a made-up device tree shows a camera; the labels reach live's
// output, its snapshots' titles and the project file.

#include "app/live/project_sources.h"
#include "cli_test_support.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

namespace fs = std::filesystem;

// The whole file in binary mode. The snapshot test searches it for an embedded NUL, which text
// mode could not be relied on to keep.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A sysfs tree with one camera node (index 0) under a USB device, and an
// empty /dev: the camera is listed, cannot be opened, and would be used.
void makeCameraTree(const std::string& root) {
    // The IDs sit in the USB device folder, the parent of the interface that the node's device
    // link points to. The camera test expects them in the name as VID_1D3F&PID_0482.
    const std::string usb = root + "/sys/devices/pci0000:00/usb1/1-1";
    const std::string node = usb + "/1-1:1.0/video4linux/video0";
    fs::create_directories(node);
    std::ofstream(usb + "/idVendor") << "1d3f\n";
    std::ofstream(usb + "/idProduct") << "0482\n";
    std::ofstream(node + "/name") << "Test Camera\n";
    std::ofstream(node + "/index") << "0\n";
    fs::create_directory_symlink(usb + "/1-1:1.0", node + "/device");
    fs::create_directories(root + "/sys/class/video4linux");
    fs::create_directory_symlink(node, root + "/sys/class/video4linux/video0");
    // An empty /dev means /dev/video0 under the dev root does not exist, so the listed camera
    // cannot be opened.
    fs::create_directories(root + "/dev");
}

TEST(DevicesCommand, WithoutHardwareTheStandInsAreNamed) {
    test::TempFolder folder;
    const std::string root = folder.file("empty");
    // An empty video4linux class folder gives "cameras: none found". Arrays and sound still come
    // from the real machine, so their lines accept several forms.
    fs::create_directories(root + "/sys/class/video4linux");
    fs::create_directories(root + "/dev");
    const CliRun run = runCli("devices --sys-root " + root + "/sys --dev-root " + root + "/dev");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("cameras: none found\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("would use: emulated array, synthetic camera\n"), std::string::npos)
        << run.output;
    const bool arrays_line = run.output.find("arrays: none found\n") != std::string::npos ||
                             run.output.find("arrays: USB not available") != std::string::npos ||
                             run.output.find("array ") != std::string::npos;
    EXPECT_TRUE(arrays_line) << run.output;
    EXPECT_TRUE(run.output.find("sound: ") != std::string::npos ||
                run.output.find("sound output ") != std::string::npos)
        << run.output;
}

// The version words come from the emulated array's own status packets over
// a short connection: the word it was told to report is the one printed.
TEST(DevicesCommand, FirmwareOfTheEmulatedArrayIsReadFromItsStatus) {
    // word is the status word in the form the JSON holds it. std::to_string writes it in decimal.
    struct Case {
        const char* arguments;
        const char* line;
        uint32_t word;
    };
    const Case cases[] = {
        {"--array emulated",
         "firmware of the emulated array: device 0 v1.1.2.175 (0x00000AAF) (emulated)\n", 0xAAF},
        {"--array emulated --emulated-firmware 0x0B12",
         "firmware of the emulated array: device 0 v1.1.3.018 (0x00000B12) (emulated)\n", 0xB12},
        {"--emulated-firmware 0x0A01",
         "firmware of the emulated array: device 0 v1.1.2.001 (0x00000A01) (emulated)\n", 0xA01},
    };
    for (const Case& c : cases) {
        const CliRun text = runCli(std::string("devices ") + c.arguments);
        ASSERT_EQ(text.status, 0) << c.arguments << "\n" << text.output;
        if (text.output.find("would use: emulated array") == std::string::npos) {
            continue; // an attached array is used under auto: not this machine's case
        }
        EXPECT_NE(text.output.find(c.line), std::string::npos) << c.arguments << "\n"
                                                               << text.output;
        // The same command with --json must report the same word in the firmware object, with its
        // keys in exactly this order.
        const CliRun json = runCli(std::string("devices --json ") + c.arguments);
        ASSERT_EQ(json.status, 0) << json.output;
        EXPECT_NE(json.output.find("\"firmware\":{\"array\":\"emulated array\",\"emulated\":true,"
                                   "\"connected\":true,\"devices\":[{\"device\":0,\"version\":" +
                                   std::to_string(c.word)),
                  std::string::npos)
            << json.output;
    }
}

TEST(DevicesCommand, FirmwareOptionsAreChecked) {
    // The single quotes pass an empty argument through the shell that popen starts.
    for (const char* bad :
         {"--emulated-firmware 0x10000", "--emulated-firmware ten", "--array ''"}) {
        const CliRun run = runCli(std::string("devices ") + bad);
        EXPECT_EQ(run.status, 2) << bad << "\n" << run.output;
    }
}

TEST(DevicesCommand, CameraOfTheDeviceTreeIsListedAndChosen) {
    test::TempFolder folder;
    const std::string root = folder.file("tree");
    makeCameraTree(root);
    const std::string where = "--sys-root " + root + "/sys --dev-root " + root + "/dev";
    const CliRun text = runCli("devices " + where);
    ASSERT_EQ(text.status, 0) << text.output;
    // The expected name joins the sysfs name, the vendor and product IDs, and the node path under
    // the dev root.
    const std::string node = root + "/dev/video0";
    EXPECT_NE(text.output.find("camera " + node + ": Test Camera (VID_1D3F&PID_0482) " + node +
                               "; cannot be opened\n"),
              std::string::npos)
        << text.output;
    EXPECT_NE(text.output.find("would use: emulated array, camera Test Camera"), std::string::npos)
        << text.output;

    const CliRun json = runCli("devices --json " + where);
    ASSERT_EQ(json.status, 0) << json.output;
    EXPECT_EQ(json.output.front(), '{') << json.output;
    EXPECT_NE(json.output.find("\"cameras\":[{\"path\":\"" + node +
                               "\",\"name\":\"Test Camera (VID_1D3F&PID_0482) " + node +
                               "\",\"opened\":false,\"modes\":[]}]"),
              std::string::npos)
        << json.output;
    // The tree's camera is chosen over the synthetic one even though it cannot be opened, while
    // the array stays emulated.
    EXPECT_NE(json.output.find("\"array_emulated\":true"), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"camera_synthetic\":false"), std::string::npos) << json.output;
}

TEST(DevicesCommand, UdevRuleIsPrintedAndInstalledUnderARoot) {
    test::TempFolder folder;
    const CliRun printed = runCli("udev-rule");
    ASSERT_EQ(printed.status, 0) << printed.output;
    // The printed rule is matched on its vendor and product attributes.
    EXPECT_NE(printed.output.find("ATTR{idVendor}==\"1d3f\", ATTR{idProduct}==\"0481\""),
              std::string::npos)
        << printed.output;

    const std::string root = folder.file("root");
    const CliRun installed = runCli("udev-rule --install --root " + root);
    ASSERT_EQ(installed.status, 0) << installed.output;
    const std::string rule = root + "/etc/udev/rules.d/70-sonavirex-array.rules";
    EXPECT_EQ(installed.output, "wrote " + rule + "\n");
    const std::string text = fileText(rule);
    // The whole file must appear inside the printed text, and the installed file must equal the
    // rule shipped in the source tree's desktop folder.
    EXPECT_NE(printed.output.find(text), std::string::npos)
        << "the rule printed is the rule written";
    EXPECT_EQ(text,
              fileText(std::string(SONAVIREX_SOURCE_DIR) + "/desktop/70-sonavirex-array.rules"))
        << "the installed package's rule is the same";

    // A root that cannot take the folder: a file stands where it goes.
    const std::string blocked = folder.file("blocked");
    // A regular file at the path of rules.d makes it impossible to create the folder, so the
    // install exits 1.
    fs::create_directories(blocked + "/etc/udev");
    std::ofstream(blocked + "/etc/udev/rules.d") << "a file\n";
    const CliRun refused = runCli("udev-rule --install --root " + blocked);
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("sonavirex-cli udev-rule: cannot create"), std::string::npos)
        << refused.output;
}

TEST(DevicesCommand, ResetWithoutAnArrayFails) {
    const CliRun run = runCli("reset");
    // Either message is accepted, depending on whether the machine has USB access at all.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(run.output.find("no array found") != std::string::npos ||
                run.output.find("USB not available") != std::string::npos)
        << run.output;
}

TEST(DevicesCommand, LiveRefusesDeviceOptionsItCannotUse) {
    test::TempFolder folder;
    // std::string is needed because one case is built from a temp-folder path at run time.
    struct Case {
        std::string arguments;
        std::string message;
    };
    // The # in SX64R#0001 is mid-word, so the shell does not treat it as the start of a comment.
    // 4294967296 is 2^32.
    const Case cases[] = {
        {"--array ''", "--array"},
        {"--camera /dev/sda", "--camera"},
        {"--camera " + folder.file("missing.mp4"), "--camera"},
        {"--array SX64R#0001 --counter-pattern", "--counter-pattern"},
        {"--array SX64R#0001 --emulate-loss 100:5", "--emulate-loss"},
        {"--emulate-loss 3:5", "--emulate-loss"},
        {"--emulate-loss 100:0", "--emulate-loss"},
        {"--emulate-loss 100:5x", "--emulate-loss"},
        {"--emulate-loss 4294967296:5", "--emulate-loss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The base arguments are valid, so the option named by each case is the only fault.
        const CliRun run =
            runCli("live --seconds 1 --out " + folder.file("out") + " " + c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST(DevicesCommand, LiveSaysItRanOnStandInsEverywhere) {
    test::TempFolder folder;
    const std::string out = folder.file("live");
    const std::string records = folder.file("records");
    const CliRun run = runCli("live --seconds 4 --mics 16 --frame 1024 --grid 96x54 --video 160x90 "
                              "--annotated none --record --array emulated --camera synthetic "
                              "--records " +
                              records + " --out " + out);
    ASSERT_EQ(run.status, 0) << run.output;
    // rfind(..., 0) == 0 requires these two lines to be the very start of the output.
    EXPECT_EQ(run.output.rfind("array: emulated array (KV16.A, 16 microphones)\ncamera: synthetic "
                               "camera\n",
                               0),
              0u)
        << run.output;
    EXPECT_NE(run.output.find("sources: emulated array, synthetic camera\n"), std::string::npos)
        << run.output;

    // The snapshot's title.
    const std::string png = fileText(out + "/snapshot-000.png");
    // In a PNG tEXt chunk the keyword and the text are separated by a NUL. The explicit length
    // keeps that NUL inside the searched string.
    EXPECT_NE(png.find(std::string(
                  "Title\0Sonavirex snapshot (emulated array, synthetic camera) 000", 61)),
              std::string::npos);

    // The project file.
    const size_t at = run.output.find("project: ");
    ASSERT_NE(at, std::string::npos) << run.output;
    std::string project = run.output.substr(at + 9);
    project = project.substr(0, project.find('\n'));
    EXPECT_EQ(app::readProjectSources(project), "emulated array, synthetic camera")
        << fileText(project);
    EXPECT_NE(fileText(project).find("Simulated=1"), std::string::npos);
}

TEST(DevicesCommand, LiveWithAVideoFileAsTheCameraSaysSo) {
    test::TempFolder folder;
    const std::string out = folder.file("live");
    // A first run's annotated video serves as the second run's camera.
    const CliRun first = runCli("live --seconds 3 --mics 16 --frame 1024 --grid 96x54 --video "
                                "160x90 --array emulated --camera synthetic --out " +
                                out);
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string video = folder.file("camera.mp4");
    // annotated.mp4 is moved out of the out folder, so the second run can reuse that folder and
    // read the video from a path of its own.
    fs::rename(out + "/annotated.mp4", video);
    // Without --array the second run still reports the camera as a synthetic camera backed by the
    // file, and says so in its camera line.
    const CliRun run = runCli("live --seconds 3 --mics 16 --frame 1024 --grid 96x54 --video 160x90 "
                              "--annotated none --camera " +
                              video + " --out " + out);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("camera: synthetic camera (file " + video + ")\n"), std::string::npos)
        << run.output;
}

TEST(DevicesCommand, FlashConfigIsExportedAndShownAndDamageIsNamed) {
    test::TempFolder folder;
    const std::string file = folder.file("SN007.SXFlashConfig");
    const CliRun exported = runCli("flash-config --export " + file + " --mics 64 --serial 7");
    ASSERT_EQ(exported.status, 0) << exported.output;
    // The exported file must be exactly 4096 bytes.
    EXPECT_EQ(fs::file_size(file), 4096u);
    const CliRun shown = runCli("flash-config " + file);
    ASSERT_EQ(shown.status, 0) << shown.output;
    // The serial given as 7 is shown zero-padded as 007.
    EXPECT_NE(shown.output.find("serial: 007\nrevision: Rev:01004\nmeteo board: MS5607+HDC2080\n"),
              std::string::npos)
        << shown.output;
    EXPECT_NE(shown.output.find("geometry: 64 microphones, format 12"), std::string::npos)
        << shown.output;

    std::string bytes = fileText(file);
    // Flipping one bit in the middle of the file must be caught as a wrong checksum, with exit
    // code 1.
    bytes[2500] = char(bytes[2500] ^ 0x40);
    std::ofstream(folder.file("damaged.SXFlashConfig"), std::ios::binary) << bytes;
    const CliRun damaged = runCli("flash-config " + folder.file("damaged.SXFlashConfig"));
    EXPECT_EQ(damaged.status, 1) << damaged.output;
    EXPECT_NE(damaged.output.find("checksum is wrong"), std::string::npos) << damaged.output;

    // Showing a file and exporting at the same time is a refused command line, so it exits 2.
    const CliRun both = runCli("flash-config " + file + " --export " + folder.file("x"));
    EXPECT_EQ(both.status, 2) << both.output;
}

} // namespace
} // namespace sonavirex
