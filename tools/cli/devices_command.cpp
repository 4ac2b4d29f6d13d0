/*
 * Implements the devices verb. takeInventory gathers every source once: USB arrays through libusb,
 * V4L2 cameras under the given roots, sound devices from the sound server, and OpenCL and CUDA
 * devices. It then picks the array and camera a session would use and briefly connects that array
 * for its firmware words. The resulting Inventory is turned by printText into one line per item or
 * by printJson into one JSON object, and neither output path touches hardware again.
 */
#include "tools/cli/devices_command.h"

#include "app/live/device_choice.h"
#include "app/live/udev_rule.h"
#include "array/layouts/array_layouts.h"
#include "audio/pulse/pulse_client.h"
#include "device/connection/firmware_update.h"
#include "device/emulator/emulated_array.h"
#include "device/libusb/libusb_transport.h"
#include "device/usb_result.h"
#include "gpu/cuda/cuda_engine.h"
#include "gpu/opencl/opencl_devices.h"
#include "gpu/opencl/opencl_kernel_text.h"
#include "tools/cli/command_line.h"
#include "tools/cli/device_options.h"
#include "tools/cli/firmware_probe.h"
#include "video/capture/v4l2_device_list.h"
#include "video/capture/v4l2_format_list.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <set>
#include <unistd.h>

namespace sonavirex::cli {
namespace {

using namespace std::chrono_literals;

// How long one array gets to report its firmware through a short connection.
constexpr auto kFirmwareProbe = 2000ms;

// The array a session would use, with its devices' firmware.
struct ArrayFirmwareEntry {
    std::string label; // the array choice's label ("emulated array", "array SX64...")
    bool emulated = false;
    // Filled by the probe only; firmwareText reads connected before any version.
    ArrayFirmware firmware;
};

struct CameraEntry {
    video::VideoDeviceInfo info;
    bool opened = false;
    std::vector<std::string> modes; // "1280x720@30", each once
};

struct Inventory {
    // False when libusb could not start; printText then says USB is unavailable rather than that
    // no array was found.
    bool usb = false; // libusb started
    std::vector<app::FoundArray> arrays;
    std::vector<CameraEntry> cameras;
    bool sound = false; // a sound server answered
    std::string sound_tip;
    std::vector<audio::SoundDevice> outputs;
    std::vector<audio::SoundDevice> inputs;
    app::ArrayChoice array;
    app::CameraChoice camera;
    gpu::OpenCLListing opencl;
    gpu::CudaListing cuda;
    // Empty when no array would be chosen; both outputs then leave out the firmware part.
    std::optional<ArrayFirmwareEntry> firmware; // none without an array to use
};

// Maps the device type numbers to names; any type other than 2 and 4 prints as accelerator.
const char* openclTypeName(int type) {
    switch (type) {
    case 2:
        return "cpu";
    case 4:
        return "gpu";
    default:
        return "accelerator";
    }
}

std::string accessText(const app::FoundArray& array) {
    // An openable array reports ok whatever its error code; only the two known errors get their
    // own words.
    if (array.accessible) {
        return "ok";
    }
    switch (array.open_error) {
    case device::kUsbAccessDenied:
        return "no permission";
    case device::kUsbBusy:
        return "busy";
    default:
        return "cannot be opened";
    }
}

CameraEntry describeCamera(const video::VideoDeviceInfo& info) {
    CameraEntry entry;
    entry.info = info;
    // Opened non-blocking, only to list its modes, and closed before returning. A node that will
    // not open still gets an entry, with opened false and no modes.
    const int fd = ::open(info.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return entry;
    }
    entry.opened = true;
    std::set<std::tuple<int, int, int>> seen;
    for (const video::CameraCapability& mode : video::listV4l2Capabilities(fd)) {
        // The interval is counted in ticks of 1/10000000 s: 333333 ticks gives 10000000/333333 =
        // 30 frames per second, truncated. A zero interval gives rate 0 instead of a division by
        // zero.
        const int rate =
            mode.time_per_frame_ticks > 0 ? int(10000000 / mode.time_per_frame_ticks) : 0;
        // The same width, height and rate can come up more than once; the set keeps the first, in
        // listing order.
        if (seen.insert({mode.width, mode.height, rate}).second) {
            entry.modes.push_back(std::to_string(mode.width) + "x" + std::to_string(mode.height) +
                                  "@" + std::to_string(rate));
        }
    }
    ::close(fd);
    return entry;
}

// Connects the chosen array (or the emulated one) briefly for its version words.
std::optional<ArrayFirmwareEntry>
probeChosenArray(const app::ArrayChoice& choice, device::UsbTransport* usb, int emulated_version) {
    ArrayFirmwareEntry entry;
    entry.label = choice.label();
    entry.emulated = choice.emulated();
    switch (choice.source) {
    case app::ArrayChoice::Source::None:
        // No array chosen: no firmware entry, so no firmware line or key.
        return std::nullopt;
    case app::ArrayChoice::Source::Emulated: {
        device::EmulatorConfig config;
        // The emulator gets the 64-microphone layout. The version word overrides its default only
        // when it is 0 or more, since -1 means it was not given.
        config.layout = array::defaultLayoutForMicCount(64);
        if (emulated_version >= 0) {
            config.firmware_version = uint32_t(emulated_version);
        }
        // The emulator exists only for this probe and is destroyed on return.
        device::EmulatedArray emulator(config);
        entry.firmware = probeArrayFirmware(emulator, *config.layout, kFirmwareProbe);
        return entry;
    }
    case app::ArrayChoice::Source::Real:
        break;
    }
    // A real array needs a layout for its channel count. Without libusb or without such a layout,
    // the entry is returned with its firmware left at the default, unprobed.
    const array::ArrayLayout* layout = array::defaultLayoutForMicCount(choice.channels());
    if (usb == nullptr || layout == nullptr) {
        return entry; // not connected: no versions
    }
    entry.firmware = probeArrayFirmware(*usb, *layout, kFirmwareProbe);
    return entry;
}

Inventory takeInventory(const DevicesOptions& options) {
    Inventory inventory;
    // The transport stays alive for the firmware probe further down; usb.get() is null when libusb
    // did not start.
    auto usb = device::LibusbTransport::create();
    if (usb) {
        inventory.usb = true;
        inventory.arrays = app::findArrays(*usb);
    }
    for (const video::VideoDeviceInfo& info :
         video::enumerateVideoDevices(options.sys_root, options.dev_root)) {
        inventory.cameras.push_back(describeCamera(info));
    }
    audio::PulseClient sound("sonavirex-cli devices");
    inventory.sound = sound.connect();
    if (inventory.sound) {
        inventory.outputs = sound.devices(audio::SoundFlow::Output);
        inventory.inputs = sound.devices(audio::SoundFlow::Input);
    } else {
        inventory.sound_tip = sound.tipText();
    }
    inventory.opencl = gpu::listOpenCLDevices(0x0E);
    // The CUDA runtime is looked for in the executable's folder; what is missing is handed to the
    // listing instead of failing here.
    const gpu::LoadedCudaRuntime runtime = gpu::loadCudaRuntime(gpu::executableFolder());
    inventory.cuda = gpu::listCudaDevices(runtime.table, runtime.missing);
    // The array is chosen by the --array request from the arrays found above, so the firmware
    // probe targets the array a session would use.
    inventory.array = app::chooseArray(options.array, inventory.arrays);
    inventory.firmware = probeChosenArray(inventory.array, usb.get(), options.emulated_version);
    std::vector<video::VideoDeviceInfo> infos;
    for (const CameraEntry& camera : inventory.cameras) {
        infos.push_back(camera.info);
    }
    // The camera is chosen with a default request, as this verb has no --camera option, from the
    // cameras listed above.
    inventory.camera = app::chooseCamera(app::CameraRequest{}, infos);
    return inventory;
}

// Joins with single spaces, with none before the first item; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : " ") + item;
    }
    return text;
}

// "device 0 v1.1.2.175 (0x00000AAF), device 1 ..." with "(emulated)" for the
// stand-in; what went wrong when nothing came.
std::string firmwareText(const ArrayFirmwareEntry& entry) {
    // Checked first: without a connection no version is shown.
    if (!entry.firmware.connected) {
        return "unknown (the array could not be connected)";
    }
    std::string text;
    for (size_t d = 0; d < entry.firmware.versions.size(); ++d) {
        const std::optional<uint32_t>& word = entry.firmware.versions[d];
        char hex[16];
        // The hex text is built even for a missing word but is used only when the word is present.
        std::snprintf(hex, sizeof hex, "0x%08X", word.value_or(0));
        text += (d > 0 ? ", device " : "device ") + std::to_string(d) + " " +
                (word ? device::firmwareVersionText(*word) + " (" + hex + ")"
                      : std::string("did not report"));
    }
    return text + (entry.emulated ? " (emulated)" : "");
}

void printText(const Inventory& in) {
    // Tells libusb failing apart from no array attached; when USB is unavailable the arrays list
    // is also empty, so the loop below prints nothing.
    if (!in.usb) {
        std::printf("arrays: USB not available (libusb could not start)\n");
    } else if (in.arrays.empty()) {
        std::printf("arrays: none found\n");
    }
    for (const app::FoundArray& array : in.arrays) {
        std::printf("array %s: %d channels, bus %u device %u, access %s\n",
                    array.serial.empty() ? "(serial unreadable)" : array.serial.c_str(),
                    array.channels, unsigned(array.descriptor.bus_number),
                    unsigned(array.descriptor.device_address), accessText(array).c_str());
    }
    if (in.firmware) {
        std::printf("firmware of the %s: %s\n", in.firmware->label.c_str(),
                    firmwareText(*in.firmware).c_str());
    }
    // The udev rule and its install command are printed only when the chosen array was denied
    // access.
    if (in.array.access_denied) {
        std::printf("udev rule: %s, install with: %s\n", app::udevRulePath().c_str(),
                    app::udevInstallCommand().c_str());
    }
    if (in.cameras.empty()) {
        std::printf("cameras: none found\n");
    }
    for (const CameraEntry& camera : in.cameras) {
        // Three cases: the node would not open, it opened but listed no mode, or its deduplicated
        // modes joined by spaces.
        std::printf("camera %s: %s; %s\n", camera.info.path.c_str(),
                    camera.info.display_name.c_str(),
                    !camera.opened         ? "cannot be opened"
                    : camera.modes.empty() ? "no sizes offered"
                                           : ("sizes " + joined(camera.modes)).c_str());
    }
    if (!in.sound) {
        std::printf("sound: no sound server%s%s\n", in.sound_tip.empty() ? "" : " - ",
                    in.sound_tip.c_str());
    }
    for (const audio::SoundDevice& device : in.outputs) {
        std::printf("sound output %s: %s%s\n", device.name.c_str(), device.description.c_str(),
                    device.is_default ? " (default)" : "");
    }
    for (const audio::SoundDevice& device : in.inputs) {
        std::printf("sound input %s: %s%s%s\n", device.name.c_str(), device.description.c_str(),
                    device.is_monitor ? " (monitor)" : "", device.is_default ? " (default)" : "");
    }
    if (!in.opencl.platformsRead) {
        std::printf("opencl: no platform (no loader, no installable client driver or no "
                    "platform)\n");
    } else if (in.opencl.devices.empty()) {
        std::printf("opencl: %d platforms, no device\n", in.opencl.platforms);
    }
    for (const gpu::OpenCLDeviceInfo& d : in.opencl.devices) {
        // globalMemory >> 20 turns bytes into whole MB (8589934592 bytes gives 8192). The line
        // ends with the options that select this device for processing.
        std::printf("opencl device %s:%d:%d: %s (%s; %s; %d units, %llu MB%s) - --processor "
                    "opencl --opencl-device %s:%d:%d\n",
                    openclTypeName(d.deviceType), d.platformIndex, d.deviceIndex, d.name.c_str(),
                    d.vendor.c_str(), d.deviceVersion.c_str(), d.computeUnits,
                    static_cast<unsigned long long>(d.globalMemory >> 20),
                    d.available ? "" : ", not available", openclTypeName(d.deviceType),
                    d.platformIndex, d.deviceIndex);
    }
    std::printf("cuda: %s\n", in.cuda.state.c_str());
    for (const gpu::CudaDeviceReport& d : in.cuda.devices) {
        std::printf("cuda device %d: %s - --processor cuda --cuda-device %d\n", d.index,
                    d.name.c_str(), d.index);
    }
    // sourcesLabel names the array and camera chosen in takeInventory.
    std::printf("would use: %s\n", app::sourcesLabel(in.array, in.camera).c_str());
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(byte));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string soundJson(const std::vector<audio::SoundDevice>& devices) {
    std::string text = "[";
    for (const audio::SoundDevice& device : devices) {
        // text.size() > 1 means an object already follows the opening '[', so a comma goes before
        // the next one.
        text += std::string(text.size() > 1 ? "," : "") + "{\"name\":" + quoted(device.name) +
                ",\"description\":" + quoted(device.description) +
                ",\"default\":" + (device.is_default ? "true" : "false") +
                ",\"monitor\":" + (device.is_monitor ? "true" : "false") + "}";
    }
    return text + "]";
}

void printJson(const Inventory& in) {
    // Keys come in a fixed order; the firmware and udev keys appear only in the same cases as
    // their lines in the text output.
    std::string text = "{\"usb\":";
    text += in.usb ? "true" : "false";
    text += ",\"arrays\":[";
    for (size_t i = 0; i < in.arrays.size(); ++i) {
        const app::FoundArray& array = in.arrays[i];
        text += std::string(i > 0 ? "," : "") + "{\"serial\":" + quoted(array.serial) +
                ",\"channels\":" + std::to_string(array.channels) +
                ",\"bus\":" + std::to_string(array.descriptor.bus_number) +
                ",\"device\":" + std::to_string(array.descriptor.device_address) +
                ",\"access\":" + quoted(accessText(array)) + "}";
    }
    text += "],\"cameras\":[";
    for (size_t i = 0; i < in.cameras.size(); ++i) {
        const CameraEntry& camera = in.cameras[i];
        text += std::string(i > 0 ? "," : "") + "{\"path\":" + quoted(camera.info.path) +
                ",\"name\":" + quoted(camera.info.display_name) +
                ",\"opened\":" + (camera.opened ? "true" : "false") + ",\"modes\":[";
        for (size_t m = 0; m < camera.modes.size(); ++m) {
            text += std::string(m > 0 ? "," : "") + quoted(camera.modes[m]);
        }
        text += "]}";
    }
    text += "],\"sound\":{\"server\":";
    text += in.sound ? "true" : "false";
    text += ",\"outputs\":" + soundJson(in.outputs) + ",\"inputs\":" + soundJson(in.inputs) + "}";
    text += ",\"would_use\":{\"array\":" + quoted(in.array.label()) +
            ",\"array_emulated\":" + (in.array.emulated() ? "true" : "false") +
            ",\"camera\":" + quoted(in.camera.label()) +
            ",\"camera_synthetic\":" + (in.camera.standIn() ? "true" : "false") + "}";
    text += ",\"opencl\":{\"platforms\":" + std::to_string(in.opencl.platforms) + ",\"devices\":[";
    for (size_t i = 0; i < in.opencl.devices.size(); ++i) {
        const gpu::OpenCLDeviceInfo& d = in.opencl.devices[i];
        text += std::string(i > 0 ? "," : "") +
                "{\"type\":" + quoted(openclTypeName(d.deviceType)) +
                ",\"platform\":" + std::to_string(d.platformIndex) +
                ",\"device\":" + std::to_string(d.deviceIndex) + ",\"name\":" + quoted(d.name) +
                ",\"vendor\":" + quoted(d.vendor) + ",\"version\":" + quoted(d.deviceVersion) +
                ",\"units\":" + std::to_string(d.computeUnits) +
                ",\"memory_mb\":" + std::to_string(d.globalMemory >> 20) + "}";
    }
    text += "]},\"cuda\":{\"state\":" + quoted(in.cuda.state) + ",\"devices\":[";
    for (size_t i = 0; i < in.cuda.devices.size(); ++i) {
        text += std::string(i > 0 ? "," : "") +
                "{\"index\":" + std::to_string(in.cuda.devices[i].index) +
                ",\"name\":" + quoted(in.cuda.devices[i].name) + "}";
    }
    text += "]}";
    if (in.firmware) {
        text += ",\"firmware\":{\"array\":" + quoted(in.firmware->label) +
                ",\"emulated\":" + (in.firmware->emulated ? "true" : "false") +
                ",\"connected\":" + (in.firmware->firmware.connected ? "true" : "false") +
                ",\"devices\":[";
        const auto& versions = in.firmware->firmware.versions;
        for (size_t d = 0; d < versions.size(); ++d) {
            // A device that did not report gets null for both its number and its text, where the
            // text output says 'did not report'.
            text += std::string(d > 0 ? "," : "") + "{\"device\":" + std::to_string(d) +
                    ",\"version\":" +
                    (versions[d] ? std::to_string(*versions[d]) : std::string("null")) +
                    ",\"text\":" +
                    (versions[d] ? quoted(device::firmwareVersionText(*versions[d]))
                                 : std::string("null")) +
                    "}";
        }
        text += "]}";
    }
    if (in.array.access_denied) {
        text += ",\"udev_rule\":" + quoted(app::udevRulePath()) +
                ",\"udev_install\":" + quoted(app::udevInstallCommand());
    }
    text += "}";
    std::printf("%s\n", text.c_str());
}

} // namespace

CLI::App& addDevicesVerb(CommandLine& line, DevicesOptions& o) {
    CLI::App& verb = line.addVerb(
        "devices", "list the microphone arrays, cameras and sound devices found, and which "
                   "stand-ins (emulated array, synthetic camera) a session would use");
    verb.add_flag("--json", o.json, "one JSON object instead of lines");
    addArrayOption(verb, o.array);
    // The version word is used only when the chosen array is the emulated one.
    addEmulatedFirmwareOption(verb, o.emulated_version);
    verb.add_option("--sys-root", o.sys_root,
                    "where the system's device tree is (default /sys), for cameras")
        ->type_name("DIR");
    verb.add_option("--dev-root", o.dev_root, "where the device nodes are (default /dev)")
        ->type_name("DIR");
    return verb;
}

int runDevicesCommand(const DevicesOptions& options) {
    const Inventory inventory = takeInventory(options);
    if (options.json) {
        printJson(inventory);
    } else {
        printText(inventory);
    }
    // Finding nothing is not a failure: the command always returns kExitDone.
    return kExitDone;
}

} // namespace sonavirex::cli
