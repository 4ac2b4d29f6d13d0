/*
 * Builds a fake sysfs tree in a temporary folder and checks that video nodes are listed with their
 * USB vendor and product ids, in order of node number. It also checks how secondary nodes and bad
 * ids are handled, and that the built-in camera table matches the listed camera. addNode must run
 * before enumerateVideoDevices, which reads the tree under the given root and prefixes node names
 * with the given device folder.
 */
#include "support/temp_folder.h"
#include "video/capture/v4l2_device_list.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace sonavirex::video {
namespace {

namespace fs = std::filesystem;

// A sysfs tree as a UVC camera makes it: the node's "device" link points to a
// USB interface, whose parent USB device carries the ids.
class V4l2DeviceList : public testing::Test {
protected:
    // Writes the ids one level above the interface that the device link points to, so the reader
    // has to follow the link and step up to the parent; a null vendor leaves both id files out,
    // and product is then ignored.
    void addNode(const std::string& node, const std::string& name, const std::string& index,
                 const std::string& usb_device, const char* vendor, const char* product) {
        const fs::path interface =
            root / "devices" / "pci0000:00" / usb_device / (usb_device + ":1.0");
        fs::create_directories(interface);
        if (vendor != nullptr) {
            test::writeFileText((root / "devices" / "pci0000:00" / usb_device / "idVendor"),
                                std::string(vendor) + "\n");
            test::writeFileText((root / "devices" / "pci0000:00" / usb_device / "idProduct"),
                                std::string(product) + "\n");
        }
        const fs::path class_node = root / "class" / "video4linux" / node;
        fs::create_directories(class_node);
        fs::create_directory_symlink(interface, class_node / "device");
        // Values end in a newline like real sysfs files, and the expected names below show it is
        // trimmed.
        test::writeFileText(class_node / "name", name + "\n");
        test::writeFileText(class_node / "index", index + "\n");
    }

    test::TempFolder folder;
    fs::path root = fs::path(folder.path()) / "sys";
};

TEST_F(V4l2DeviceList, CameraNodesWithTheirUsbIdentity) {
    addNode("video2", "Trelmoris Camera", "0", "1-2", "05a3", "9530");
    // Same USB device as video2 but with index 1; it is left out, so four nodes give three
    // devices.
    addNode("video3", "Trelmoris Camera", "1", "1-2", "05a3", "9530"); // metadata node
    addNode("video0", "Integrated Webcam", "0", "1-5", "0c45", "6a10");
    addNode("video10", "Virtual", "0", "virtual-1", nullptr, nullptr);
    const auto devices = enumerateVideoDevices(root.string(), "/dev");
    // video10 comes after video2, so the order is by node number, not by text.
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].path, "/dev/video0");
    // The ids appear in upper case inside the name ("0c45" becomes "0C45"), followed by the node
    // path.
    EXPECT_EQ(devices[0].display_name, "Integrated Webcam (VID_0C45&PID_6A10) /dev/video0");
    EXPECT_EQ(devices[1].path, "/dev/video2");
    EXPECT_EQ(devices[1].display_name, "Trelmoris Camera (VID_05A3&PID_9530) /dev/video2");
    EXPECT_EQ(devices[2].path, "/dev/video10");
    EXPECT_EQ(devices[2].display_name, "Virtual /dev/video10");

    CameraModeTable table;
    loadBuiltInCameraModes(table);
    // device_index is a position in devices, 1 for /dev/video2, not the node number.
    const auto match = matchCamera(devices, table, "");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->device_index, 1);
}

TEST_F(V4l2DeviceList, MissingTreeGivesNoDevices) {
    EXPECT_TRUE(enumerateVideoDevices((root / "absent").string(), "/dev").empty());
}

TEST_F(V4l2DeviceList, MalformedIdsAreIgnored) {
    // "zz" is not hex, and neither id pair is used: the device is still listed, only without ids.
    addNode("video0", "Odd", "0", "1-1", "zz", "12345");
    const auto devices = enumerateVideoDevices(root.string(), "/dev");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].display_name, "Odd /dev/video0");
}

} // namespace
} // namespace sonavirex::video
