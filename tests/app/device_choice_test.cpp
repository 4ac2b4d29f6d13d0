// The choice of array and camera: arrays found through a USB transport (the
// emulated array answering as a real one would on the bus), the rules of
// auto, emulated and a serial number, the camera rules, and what a bus
// change means for the running choice.

#include "app/live/device_choice.h"
#include "app/live/udev_rule.h"
#include "device/emulator/emulated_array.h"
#include "device/usb_result.h"

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

// The emulated array's devices as this user would see them without the
// udev rule: listed on the bus, refused on open. Permissions cannot be
// taken away from an emulated device, so this one wrapper does it.
class NoPermissionBus final : public device::UsbTransport {
public:
    // Keeps a reference, so the wrapped bus must outlive the wrapper; enumeration and hotplug pass
    // straight through to it.
    explicit NoPermissionBus(device::UsbTransport& bus) : bus_(bus) {}
    std::vector<device::UsbDeviceDescriptor> enumerate() override { return bus_.enumerate(); }
    // Every open fails with no handle, whatever the descriptor.
    std::unique_ptr<device::UsbDeviceHandle> open(const device::UsbDeviceDescriptor&) override {
        return nullptr;
    }
    // The error for those failed opens, which the listed entry then carries as open_error.
    int lastOpenError() const override { return device::kUsbAccessDenied; }
    int registerHotplug(device::HotplugCallback callback) override {
        return bus_.registerHotplug(std::move(callback));
    }
    void deregisterHotplug(int id) override { bus_.deregisterHotplug(id); }

private:
    device::UsbTransport& bus_;
};

TEST(DeviceChoice, ArraysAreFoundWithTheirSerialsAndChannels) {
    struct Case {
        int mics;
        std::vector<std::string> serials;
        int channels_each;
    };
    // The 64-microphone layout answers as one 64-channel device. The 16- and 48-microphone layouts
    // answer as one to three 16-channel devices whose serials share "TMV0001" and end in "#n".
    const Case cases[] = {
        {64, {"SX64R#0001"}, 64},
        {16, {"TMV0001#0"}, 16},
        {48, {"TMV0001#0", "TMV0001#1", "TMV0001#2"}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mics);
        device::EmulatorConfig config;
        config.layout = array::defaultLayoutForMicCount(c.mics);
        ASSERT_NE(config.layout, nullptr);
        device::EmulatedArray bus(config);
        const std::vector<FoundArray> found = findArrays(bus);
        ASSERT_EQ(found.size(), c.serials.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].serial, c.serials[i]);
            EXPECT_TRUE(found[i].accessible);
            EXPECT_EQ(found[i].channels, c.channels_each);
        }
        // With no request and every device accessible, the real array is chosen; its channels add
        // up to the layout's microphones, three devices of 16 making 48.
        const ArrayChoice choice = chooseArray({}, found);
        EXPECT_EQ(choice.source, ArrayChoice::Source::Real);
        EXPECT_EQ(choice.channels(), config.layout->micCount());
        EXPECT_EQ(choice.devices.size(), c.serials.size()) << "one array of all its devices";
    }
}

TEST(DeviceChoice, ArraysWithoutPermissionAreListedAsSuch) {
    device::EmulatorConfig config;
    config.layout = array::defaultLayoutForMicCount(64);
    device::EmulatedArray array(config);
    NoPermissionBus bus(array);
    // The device is still found, but marked inaccessible with access denied as its open error.
    const std::vector<FoundArray> found = findArrays(bus);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].accessible);
    EXPECT_EQ(found[0].open_error, device::kUsbAccessDenied);
}

// An inaccessible entry has no serial and a non-zero open error; an accessible one has error 0.
// Serials starting "SX64R#" get 64 channels, all others 16. The descriptor ids are the ones
// BusChanges treats as an array's.
FoundArray found(const std::string& serial, bool accessible = true,
                 int open_error = device::kUsbAccessDenied) {
    FoundArray entry;
    entry.serial = accessible ? serial : "";
    entry.accessible = accessible;
    entry.open_error = accessible ? 0 : open_error;
    entry.channels = serial.rfind("SX64R#", 0) == 0 ? 64 : 16;
    entry.descriptor.vendor_id = 0x1D3F;
    entry.descriptor.product_id = 0x0481;
    return entry;
}

TEST(DeviceChoice, ArrayRules) {
    using Kind = ArrayRequest::Kind;
    using Source = ArrayChoice::Source;
    struct Case {
        const char* name;
        ArrayRequest request;
        std::vector<FoundArray> found;
        Source source;
        std::string label;
        bool access_denied;
        std::string reason_part; // "" : no reason
    };
    // With no request, a reachable array wins, and otherwise the emulated one stands in. Denied
    // access sets access_denied and the reason names the udev rule; a busy device only says it
    // cannot be opened. Devices "TMV0007#n" form one array labelled "TMV0007". A serial request
    // never falls back: missing or refused gives Source::None, the refused reason pointing to
    // pkexec.
    const Case cases[] = {
        {"nothing attached", {}, {}, Source::Emulated, "emulated array", false, ""},
        {"emulated asked for, array attached",
         {Kind::Emulated, ""},
         {found("SX64R#0001")},
         Source::Emulated,
         "emulated array",
         false,
         ""},
        {"array attached", {}, {found("SX64R#0001")}, Source::Real, "array SX64R#0001", false, ""},
        {"three devices of one array",
         {},
         {found("TMV0007#0"), found("TMV0007#1"), found("TMV0007#2")},
         Source::Real,
         "array TMV0007",
         false,
         ""},
        {"attached without permission",
         {},
         {found("SX64R#0001", false)},
         Source::Emulated,
         "emulated array",
         true,
         kUdevRuleName},
        {"attached but busy",
         {},
         {found("SX64R#0001", false, device::kUsbBusy)},
         Source::Emulated,
         "emulated array",
         false,
         "cannot be opened"},
        {"serial present",
         {Kind::Serial, "SX64R#0002"},
         {found("SX64R#0001"), found("SX64R#0002")},
         Source::Real,
         "array SX64R#0002",
         false,
         ""},
        {"serial of a 16-channel array",
         {Kind::Serial, "TMV0007"},
         {found("TMV0007#0"), found("TMV0007#1")},
         Source::Real,
         "array TMV0007",
         false,
         ""},
        {"serial missing: no stand-in",
         {Kind::Serial, "SX64R#0009"},
         {found("SX64R#0001")},
         Source::None,
         "no array",
         false,
         "SX64R#0009 not found"},
        {"serial without permission: no stand-in",
         {Kind::Serial, "SX64R#0001"},
         {found("SX64R#0001", false)},
         Source::None,
         "no array",
         true,
         "pkexec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArrayChoice choice = chooseArray(c.request, c.found);
        EXPECT_EQ(choice.source, c.source);
        EXPECT_EQ(choice.label(), c.label);
        EXPECT_EQ(choice.access_denied, c.access_denied);
        // An empty reason_part means the choice must carry no reason at all.
        if (c.reason_part.empty()) {
            EXPECT_EQ(choice.reason, "");
        } else {
            EXPECT_NE(choice.reason.find(c.reason_part), std::string::npos) << choice.reason;
        }
        // Under an auto request, falling back to the emulated array while an array is attached
        // must also say that the emulated array stands in.
        if (c.request.kind == Kind::Auto && c.source == Source::Emulated && !c.found.empty()) {
            EXPECT_NE(choice.reason.find("emulated array stands in"), std::string::npos)
                << "a stand-in beside an attached array says so";
        }
    }
}

TEST(DeviceChoice, CameraRules) {
    using Kind = CameraRequest::Kind;
    using Source = CameraChoice::Source;
    // Two devices; an auto request takes the first one listed.
    const std::vector<video::VideoDeviceInfo> two = {
        {"/dev/video0", "Front (VID_1D3F&PID_0482) /dev/video0"},
        {"/dev/video2", "Side /dev/video2"}};
    struct Case {
        const char* name;
        CameraRequest request;
        std::vector<video::VideoDeviceInfo> devices;
        Source source;
        std::string path;
        std::string label;
        bool reason;
    };
    // A device path that is not present falls back to the synthetic camera with a reason. A file
    // request keeps its path, and the label shows the file.
    const Case cases[] = {
        {"no camera", {}, {}, Source::Synthetic, "", "synthetic camera", false},
        {"cameras present",
         {},
         two,
         Source::Device,
         "/dev/video0",
         "camera Front (VID_1D3F&PID_0482) /dev/video0",
         false},
        {"synthetic asked for",
         {Kind::Synthetic, ""},
         two,
         Source::Synthetic,
         "",
         "synthetic camera",
         false},
        {"device asked for",
         {Kind::Device, "/dev/video2"},
         two,
         Source::Device,
         "/dev/video2",
         "camera Side /dev/video2",
         false},
        {"device asked for, missing",
         {Kind::Device, "/dev/video5"},
         two,
         Source::Synthetic,
         "",
         "synthetic camera",
         true},
        {"file",
         {Kind::File, "/tmp/take.mp4"},
         two,
         Source::File,
         "/tmp/take.mp4",
         "synthetic camera (file /tmp/take.mp4)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CameraChoice choice = chooseCamera(c.request, c.devices);
        EXPECT_EQ(choice.source, c.source);
        EXPECT_EQ(choice.path, c.path);
        EXPECT_EQ(choice.label(), c.label);
        // standIn holds for every source but a real device, a file included.
        EXPECT_EQ(choice.standIn(), c.source != Source::Device);
        EXPECT_EQ(!choice.reason.empty(), c.reason) << choice.reason;
    }
}

TEST(DeviceChoice, RequestsParse) {
    struct Case {
        const char* text;
        bool ok;
        ArrayRequest::Kind array;
        CameraRequest::Kind camera;
    };
    // Each text goes to both parsers. "emulated" is an array keyword but a camera file path.
    // "synthetic" is a camera keyword but an array serial. "/dev/video3" is a camera device but an
    // array serial. An empty text fails both.
    const Case cases[] = {
        {"auto", true, ArrayRequest::Kind::Auto, CameraRequest::Kind::Auto},
        {"emulated", true, ArrayRequest::Kind::Emulated, CameraRequest::Kind::File},
        {"synthetic", true, ArrayRequest::Kind::Serial, CameraRequest::Kind::Synthetic},
        {"/dev/video3", true, ArrayRequest::Kind::Serial, CameraRequest::Kind::Device},
        {"SX64R#0001", true, ArrayRequest::Kind::Serial, CameraRequest::Kind::File},
        {"", false, ArrayRequest::Kind::Auto, CameraRequest::Kind::Auto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both parses write to the one error string; the failing case checks only that it was
        // filled.
        std::string error;
        const auto array = parseArrayRequest(c.text, error);
        const auto camera = parseCameraRequest(c.text, error);
        ASSERT_EQ(array.has_value(), c.ok);
        ASSERT_EQ(camera.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(array->kind, c.array);
            EXPECT_EQ(camera->kind, c.camera);
            // Each parsed request prints back as exactly the text it came from.
            EXPECT_EQ(arrayRequestText(*array), c.text);
            EXPECT_EQ(cameraRequestText(*camera), c.text);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(DeviceChoice, BusChanges) {
    using Event = device::HotplugEvent;
    // A default ArrayChoice is the emulated array, as sourcesLabel's check below shows.
    ArrayChoice emulated_choice;
    ArrayChoice real = chooseArray({}, {found("SX64R#0001")});
    // Asking for serial "X" with nothing attached gives Source::None.
    ArrayChoice none = chooseArray({ArrayRequest::Kind::Serial, "X"}, {});
    // array_device carries the vendor and product ids that found() gives every array; the mouse's
    // differ, so nothing follows from it.
    device::UsbDeviceDescriptor array_device{0x1D3F, 0x0481, 1, 2, 3, 1, 4};
    device::UsbDeviceDescriptor mouse{0x046D, 0xC077, 1, 2, 0, 1, 5};
    struct Case {
        const char* name;
        const ArrayChoice* choice;
        device::UsbDeviceDescriptor device;
        Event event;
        HotplugAction action;
    };
    // Beside the emulator only an arriving array matters, as an offer to switch. With a real
    // array, both its leaving and its return are reported. With no array chosen, an arrival is
    // reported as ArrayArrived.
    const Case cases[] = {
        {"array arrives beside the emulator", &emulated_choice, array_device, Event::Arrived,
         HotplugAction::OfferSwitch},
        {"array leaves beside the emulator", &emulated_choice, array_device, Event::Left,
         HotplugAction::None},
        {"other device arrives", &emulated_choice, mouse, Event::Arrived, HotplugAction::None},
        {"real array leaves", &real, array_device, Event::Left, HotplugAction::ArrayLeft},
        {"real array comes back", &real, array_device, Event::Arrived, HotplugAction::ArrayArrived},
        {"other device leaves a real session", &real, mouse, Event::Left, HotplugAction::None},
        {"array arrives with none chosen", &none, array_device, Event::Arrived,
         HotplugAction::ArrayArrived},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hotplugAction(*c.choice, c.device, c.event), c.action);
    }
}

TEST(DeviceChoice, SourcesLabelSaysWhatIsSimulated) {
    const ArrayChoice real = chooseArray({}, {found("SX64R#0001")});
    const CameraChoice camera = chooseCamera({}, {{"/dev/video0", "Cam /dev/video0"}});
    // Default choices read as emulated array and synthetic camera, and the two labels are joined
    // with ", ".
    EXPECT_EQ(sourcesLabel(ArrayChoice{}, CameraChoice{}), "emulated array, synthetic camera");
    EXPECT_EQ(sourcesLabel(real, CameraChoice{}), "array SX64R#0001, synthetic camera");
    EXPECT_EQ(sourcesLabel(real, camera), "array SX64R#0001, camera Cam /dev/video0");
}

} // namespace
} // namespace sonavirex::app
