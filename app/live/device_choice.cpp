/*
 * Turns the --array and --camera texts into requests, lists the array devices on the bus and picks
 * the array and camera a session runs with, together with a label and a reason. findArrays opens
 * each array descriptor once to learn its serial and whether it can be opened. chooseArray groups
 * the accessible devices that share the identity of the first usable one, and otherwise falls back
 * to the emulated array, or to no array when a serial was named. chooseCamera takes the requested
 * device or file, else the first listed device, else the synthetic camera, and hotplugAction maps
 * a later arrival or departure of an array device to what the session should do under its current
 * choice.
 */
#include "app/live/device_choice.h"

#include "app/live/udev_rule.h"
#include "device/connection/array_identification.h"
#include "device/protocol/protocol_constants.h"
#include "device/usb_result.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace sonavirex::app {
namespace {

// Any camera text starting with this counts as a device request in parseCameraRequest; only
// parseCameraOption checks that it really is a video node.
constexpr std::string_view kDevicePrefix = "/dev/";

// Accepts "/dev/video" followed by at least one character, all of them digits: "/dev/video12"
// passes, "/dev/video" and "/dev/video0a" fail.
bool isVideoNode(const std::string& path) {
    constexpr std::string_view kPrefix = "/dev/video";
    if (path.size() <= kPrefix.size() || path.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    return std::all_of(path.begin() + std::ptrdiff_t(kPrefix.size()), path.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

bool family64(const std::string& serial) {
    // rfind with start position 0 can only match at the beginning, so this is a starts-with test.
    return serial.rfind(device::kSerialPrefix64, 0) == 0;
}

// The 64-channel family is one device; the 16-channel family has one
// device per 16 channels.
int channelsFromSerial(const std::string& serial) {
    return family64(serial) ? 64 : 16;
}

// "TMV0042#0" and "TMV0042#1" belong to one array "TMV0042"; a 64-channel
// serial ("SX64R#0001") is one array by itself.
std::string arrayIdentity(const std::string& serial) {
    if (family64(serial)) {
        return serial;
    }
    // The identity is everything before the first '#'; a serial without '#' is its own identity.
    const size_t hash = serial.find('#');
    return hash == std::string::npos ? serial : serial.substr(0, hash);
}

// A device that findArrays could not open never had its strings read, so for such devices the text
// starts with "An array".
std::string accessReason(const FoundArray& device) {
    const std::string who =
        device.serial.empty() ? std::string("An array") : "Array " + device.serial;
    return who + " is attached but cannot be opened (no permission). Install the udev rule " +
           udevRulePath() + " with: " + udevInstallCommand() + ", then plug the array in again";
}

} // namespace

// Keywords match exactly and case-sensitively, so "Auto" becomes a request for serial "Auto".
// error is written only on failure.
std::optional<ArrayRequest> parseArrayRequest(std::string_view text, std::string& error) {
    if (text.empty()) {
        error = "expected auto, emulated or a serial number";
        return std::nullopt;
    }
    ArrayRequest request;
    if (text == "auto") {
        request.kind = ArrayRequest::Kind::Auto;
    } else if (text == "emulated") {
        request.kind = ArrayRequest::Kind::Emulated;
    } else {
        request.kind = ArrayRequest::Kind::Serial;
        request.serial = std::string(text);
    }
    return request;
}

std::optional<CameraRequest> parseCameraRequest(std::string_view text, std::string& error) {
    if (text.empty()) {
        error = "expected auto, synthetic, /dev/videoN or a video file";
        return std::nullopt;
    }
    CameraRequest request;
    if (text == "auto") {
        request.kind = CameraRequest::Kind::Auto;
    } else if (text == "synthetic") {
        request.kind = CameraRequest::Kind::Synthetic;
    } else if (text.substr(0, kDevicePrefix.size()) == kDevicePrefix) {
        request.kind = CameraRequest::Kind::Device;
        request.path = std::string(text);
    } else {
        request.kind = CameraRequest::Kind::File;
        request.path = std::string(text);
    }
    return request;
}

// Adds no check beyond parseArrayRequest: any non-empty, non-keyword text is taken as a serial.
std::optional<ArrayRequest> parseArrayOption(std::string_view text, std::string& error) {
    return parseArrayRequest(text, error);
}

std::optional<CameraRequest> parseCameraOption(std::string_view text, std::string& error) {
    std::optional<CameraRequest> request = parseCameraRequest(text, error);
    if (!request) {
        return std::nullopt;
    }
    if (request->kind == CameraRequest::Kind::Device && !isVideoNode(request->path)) {
        error = "'" + std::string(text) + "' is not a /dev/videoN node";
        return std::nullopt;
    }
    // The error_code form makes a path that cannot be examined count as not a regular file instead
    // of throwing, so it is reported through error.
    std::error_code ec;
    if (request->kind == CameraRequest::Kind::File &&
        !std::filesystem::is_regular_file(request->path, ec)) {
        error = "'" + std::string(text) +
                "' is neither auto, synthetic, /dev/videoN nor an existing video file";
        return std::nullopt;
    }
    return request;
}

// Gives back the text the parse functions accept, so a request survives a round trip through text.
std::string arrayRequestText(const ArrayRequest& request) {
    switch (request.kind) {
    case ArrayRequest::Kind::Emulated:
        return "emulated";
    case ArrayRequest::Kind::Serial:
        return request.serial;
    case ArrayRequest::Kind::Auto:
        break;
    }
    // Reached for Auto and for any value outside the enum.
    return "auto";
}

std::string cameraRequestText(const CameraRequest& request) {
    switch (request.kind) {
    case CameraRequest::Kind::Synthetic:
        return "synthetic";
    case CameraRequest::Kind::Device:
    case CameraRequest::Kind::File:
        return request.path;
    case CameraRequest::Kind::Auto:
        break;
    }
    return "auto";
}

std::vector<FoundArray> findArrays(device::UsbTransport& transport) {
    std::vector<FoundArray> found;
    for (const device::UsbDeviceDescriptor& descriptor : transport.enumerate()) {
        if (!device::isArrayDescriptor(descriptor)) {
            continue;
        }
        FoundArray entry;
        entry.descriptor = descriptor;
        // The handle is a unique_ptr, so each device is closed at the end of its iteration, before
        // the next descriptor is opened.
        std::unique_ptr<device::UsbDeviceHandle> handle = transport.open(descriptor);
        if (handle == nullptr) {
            entry.open_error = transport.lastOpenError();
            entry.accessible = false;
        } else {
            entry.accessible = true;
            device::DeviceStrings strings;
            // The result is ignored: unreadable strings stay empty through value_or, so a device
            // can be accessible with an empty serial.
            device::readDeviceStrings(*handle, descriptor, strings);
            entry.serial = strings.serial.value_or("");
            entry.product = strings.product.value_or("");
        }
        // Derived from whatever serial was read, which is empty for a device that did not open.
        entry.channels = channelsFromSerial(entry.serial);
        found.push_back(std::move(entry));
    }
    return found;
}

std::string ArrayChoice::label() const {
    switch (source) {
    case Source::Emulated:
        return kEmulatedArrayLabel;
    case Source::None:
        return "no array";
    case Source::Real:
        break;
    }
    // The label uses the identity of the first device, so a real array made of "TMV0042#0" and
    // "TMV0042#1" reads "array TMV0042".
    return devices.empty() || devices.front().serial.empty()
               ? std::string("array")
               : "array " + arrayIdentity(devices.front().serial);
}

int ArrayChoice::channels() const {
    int sum = 0;
    for (const FoundArray& device : devices) {
        sum += device.channels;
    }
    // The sum is returned only for a real array; an emulated or absent array reports 0 whatever
    // devices holds.
    return source == Source::Real ? sum : 0;
}

ArrayChoice chooseArray(const ArrayRequest& request, const std::vector<FoundArray>& found) {
    ArrayChoice choice;
    // An emulated request never looks at the devices found, so no reason or access flag is set.
    if (request.kind == ArrayRequest::Kind::Emulated) {
        choice.source = ArrayChoice::Source::Emulated;
        return choice;
    }
    // The devices that make one array: those sharing the first usable
    // device's identity (one for the 64-channel family, up to three of 16).
    const auto usable = [&](const FoundArray& device) {
        if (!device.accessible) {
            return false;
        }
        // With a Auto request any accessible device is usable; with a serial request either the
        // full serial or its identity must match. Example: asking for "TMV0042#1" picks that
        // device first, and the loop below still collects every accessible "TMV0042#..." device.
        return request.kind != ArrayRequest::Kind::Serial || device.serial == request.serial ||
               arrayIdentity(device.serial) == request.serial;
    };
    const auto first = std::find_if(found.begin(), found.end(), usable);
    if (first != found.end()) {
        choice.source = ArrayChoice::Source::Real;
        const std::string identity = arrayIdentity(first->serial);
        // The first usable device is included again by this loop, devices keep the transport's
        // order, and inaccessible members of the same array are left out.
        for (const FoundArray& device : found) {
            if (device.accessible && arrayIdentity(device.serial) == identity) {
                choice.devices.push_back(device);
            }
        }
        return choice;
    }
    // Reached only when nothing was usable; the first device refused for permission gives the
    // reason and sets access_denied.
    const auto denied = std::find_if(found.begin(), found.end(), [](const FoundArray& device) {
        return !device.accessible && device.open_error == device::kUsbAccessDenied;
    });
    if (denied != found.end()) {
        choice.access_denied = true;
        choice.reason = accessReason(*denied);
    }
    // A named serial that was not found leaves no array; the "not found" reason is used only when
    // a permission reason has not already been given.
    if (request.kind == ArrayRequest::Kind::Serial) {
        // Asked for by name: no stand-in, real time stays unavailable.
        choice.source = ArrayChoice::Source::None;
        if (choice.reason.empty()) {
            choice.reason = "Array " + request.serial + " not found";
        }
        return choice;
    }
    choice.source = ArrayChoice::Source::Emulated;
    // Devices were seen but none opened and none was refused for permission. Example: one device
    // busy gives "The attached array cannot be opened (busy?); the emulated array stands in". With
    // nothing found the reason stays empty and the emulated array is plain.
    if (choice.reason.empty() && !found.empty()) {
        choice.reason = "The attached array cannot be opened (busy?)";
    }
    if (!choice.reason.empty()) {
        choice.reason += "; the emulated array stands in";
    }
    return choice;
}

std::string CameraChoice::label() const {
    switch (source) {
    case Source::Synthetic:
        return kSyntheticCameraLabel;
    case Source::File:
        // A file source is labelled as the synthetic camera, with the file's path added.
        return std::string(kSyntheticCameraLabel) + " (file " + path + ")";
    case Source::Device:
        break;
    }
    // The display name is preferred; the path stands in when the name is empty.
    return "camera " + (name.empty() ? path : name);
}

CameraChoice chooseCamera(const CameraRequest& request,
                          const std::vector<video::VideoDeviceInfo>& devices) {
    CameraChoice choice;
    switch (request.kind) {
    case CameraRequest::Kind::Synthetic:
        // The default choice is already the synthetic camera, with no reason.
        return choice;
    case CameraRequest::Kind::File:
        // The file is not checked here; only parseCameraOption requires it to exist.
        choice.source = CameraChoice::Source::File;
        choice.path = request.path;
        return choice;
    case CameraRequest::Kind::Device: {
        // Exact string comparison with each listed device's path.
        const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& device) {
            return device.path == request.path;
        });
        if (it == devices.end()) {
            choice.reason = "Camera " + request.path + " not found; the synthetic camera stands in";
            return choice;
        }
        choice.source = CameraChoice::Source::Device;
        choice.path = it->path;
        choice.name = it->display_name;
        return choice;
    }
    case CameraRequest::Kind::Auto:
        break;
    }
    // Auto takes the first listed device; with none listed the synthetic camera stays, with an
    // empty reason.
    if (!devices.empty()) {
        choice.source = CameraChoice::Source::Device;
        choice.path = devices.front().path;
        choice.name = devices.front().display_name;
    }
    return choice;
}

std::string sourcesLabel(const ArrayChoice& array, const CameraChoice& camera) {
    return array.label() + ", " + camera.label();
}

HotplugAction hotplugAction(const ArrayChoice& current, const device::UsbDeviceDescriptor& device,
                            device::HotplugEvent event) {
    // Other USB devices never change the session, whatever the event.
    if (!device::isArrayDescriptor(device)) {
        return HotplugAction::None;
    }
    switch (current.source) {
    case ArrayChoice::Source::Emulated:
        // While the emulated array runs, an arrival is only offered and a departure is ignored.
        return event == device::HotplugEvent::Arrived ? HotplugAction::OfferSwitch
                                                      : HotplugAction::None;
    case ArrayChoice::Source::Real:
        return event == device::HotplugEvent::Arrived ? HotplugAction::ArrayArrived
                                                      : HotplugAction::ArrayLeft;
    case ArrayChoice::Source::None:
        break;
    }
    // With no array chosen, an arrival is treated like a returning real array and a departure
    // changes nothing.
    return event == device::HotplugEvent::Arrived ? HotplugAction::ArrayArrived
                                                  : HotplugAction::None;
}

std::string arrayOfferText() {
    return "An array was plugged in. The emulated array still runs: stop real time and "
           "restart the program to use the real array";
}

} // namespace sonavirex::app
