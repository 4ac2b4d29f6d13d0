#pragma once

// Which array and which camera a session uses: the real ones when they are
// attached (or the ones asked for), the emulated array and the synthetic
// camera otherwise, and always a label that says which. The choice is made
// once, at start; a change on the bus later is only offered (an array that
// arrives while the emulated one runs) or ends the session's stream (a real
// array that leaves), never swapped in silently.

#include "device/usb_transport.h"
#include "video/capture/camera_matching.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex::app {

inline constexpr const char* kEmulatedArrayLabel = "emulated array";
inline constexpr const char* kSyntheticCameraLabel = "synthetic camera";

// --array auto|emulated|SERIAL
struct ArrayRequest {
    enum class Kind { Auto, Emulated, Serial };
    Kind kind = Kind::Auto;
    std::string serial;
};

// --camera auto|synthetic|/dev/videoN|FILE
struct CameraRequest {
    enum class Kind { Auto, Synthetic, Device, File };
    Kind kind = Kind::Auto;
    std::string path;
};

// Nullopt with the reason in error for an empty text; anything else that is
// not a keyword is a serial number (array) or, for the camera, a device node
// when it starts with "/dev/" and a video file otherwise.
std::optional<ArrayRequest> parseArrayRequest(std::string_view text, std::string& error);
std::optional<CameraRequest> parseCameraRequest(std::string_view text, std::string& error);
// The option forms (--array, --camera of the program and of the headless
// tool): as above, and a camera device must be named /dev/videoN, a camera
// file must exist.
std::optional<ArrayRequest> parseArrayOption(std::string_view text, std::string& error);
std::optional<CameraRequest> parseCameraOption(std::string_view text, std::string& error);
std::string arrayRequestText(const ArrayRequest& request);
std::string cameraRequestText(const CameraRequest& request);

// An array device seen on the bus (vendor 0x1D3F, product 0x0481).
struct FoundArray {
    device::UsbDeviceDescriptor descriptor;
    std::string serial;  // empty when it could not be read
    std::string product; // the product string, when readable
    bool accessible = false;
    int open_error = 0; // the transport's code when not accessible
    int channels = 0;   // from the serial: 64 for "SX64...", else 16 per device
};

// Every array device of the transport, opened once to read its strings (and
// so to learn whether this user may open it). Closed again at once.
std::vector<FoundArray> findArrays(device::UsbTransport& transport);

struct ArrayChoice {
    enum class Source { Real, Emulated, None };
    Source source = Source::Emulated;
    std::vector<FoundArray> devices; // Real: the devices that make the array
    // Why it came out this way, for a tip and the log (empty when plain).
    std::string reason;
    // A device was found that this user may not open: the rule to install.
    bool access_denied = false;

    bool emulated() const { return source == Source::Emulated; }
    // "emulated array", "array SX64R#0001" or "no array".
    std::string label() const;
    // Channels of a real array (sum over its devices); 0 otherwise.
    int channels() const;
};

ArrayChoice chooseArray(const ArrayRequest& request, const std::vector<FoundArray>& found);

struct CameraChoice {
    enum class Source { Device, Synthetic, File };
    Source source = Source::Synthetic;
    std::string path; // Device: the node; File: the video file
    std::string name; // Device: its display name
    std::string reason;

    bool standIn() const { return source != Source::Device; }
    // "camera NAME", "synthetic camera" or "synthetic camera (file PATH)".
    std::string label() const;
};

CameraChoice chooseCamera(const CameraRequest& request,
                          const std::vector<video::VideoDeviceInfo>& devices);

// The session's sources in one line: "emulated array, synthetic camera".
std::string sourcesLabel(const ArrayChoice& array, const CameraChoice& camera);

// What a bus change means for a session whose array was chosen as given.
enum class HotplugAction {
    None,         // not an array device, or nothing to do
    OfferSwitch,  // an array arrived while the emulated one runs: offer it (tip)
    ArrayArrived, // an array device came (back) while a real array is chosen: reconnect
    ArrayLeft,    // a real array's device left: the stream ends (no stand-in)
};

HotplugAction hotplugAction(const ArrayChoice& current, const device::UsbDeviceDescriptor& device,
                            device::HotplugEvent event);

// The tip shown for an offer.
std::string arrayOfferText();

} // namespace sonavirex::app
