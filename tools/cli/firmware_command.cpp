/*
 * Flashes the array's firmware from an image file. runFirmwareCommand reads the image, chooses a
 * real or emulated array, builds a DeviceManager reporting to Reports, and sets the image before
 * update connects. update then waits for version reports, prints each device's verdict, refuses
 * unallowed downgrades, asks, and approves. It waits for the transfer, restarts the array and
 * checks that each reporting device runs the image's version. Reports is filled from DeviceEvents
 * callbacks under a mutex, while the command's thread polls it with pollUntil.
 */
#include "tools/cli/firmware_command.h"

#include "array/layouts/array_layouts.h"
#include "array/ring/sample_ring.h"
#include "device/connection/device_manager.h"
#include "device/emulator/emulated_array.h"
#include "device/libusb/libusb_transport.h"
#include "device/protocol/protocol_constants.h"
#include "platform/bounded_wait.h"
#include "tools/cli/command_line.h"
#include "tools/cli/device_options.h"
#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace sonavirex::cli {
namespace {

using namespace std::chrono_literals;
using device::FirmwareVerdict;

// How long the devices get to report their firmware, and a transfer of a
// full 1 MiB image (about 2200 packets of at most 13 ms each) to finish.
constexpr auto kStatusWait = 5s;
constexpr auto kTransferWait = 180s;

// Always returns kExitFailed, so callers can write return fail(...).
int fail(const std::string& reason) {
    std::fprintf(stderr, "sonavirex-cli firmware: %s\n", reason.c_str());
    return kExitFailed;
}

// What the connection reports, kept for the command's thread.
class Reports final : public device::DeviceEvents {
public:
    // One firmwareUpdateNeeded report: a device, its version and how the image compares to it.
    struct Announced {
        int device;
        uint32_t version;
        FirmwareVerdict verdict;
    };
    // Called through DeviceEvents, so it takes the lock that the command thread's readers also
    // take.
    void firmwareUpdateNeeded(int device, uint32_t version, FirmwareVerdict verdict) override {
        std::lock_guard guard(lock_);
        announced_.push_back({device, version, verdict});
    }
    void firmwareProgress(int device, int percent) override {
        // Every tenth is enough on a terminal.
        std::lock_guard guard(lock_);
        const auto at = shown_.find(device);
        // A line is printed only when the tenth changes, e.g. 31% after 30% prints nothing, but
        // 40% does.
        if (at == shown_.end() || at->second != percent / 10) {
            shown_[device] = percent / 10;
            std::printf("device %i: %i%%\n", device, percent);
            std::fflush(stdout);
        }
    }
    void firmwareFinished(bool ok) override {
        std::lock_guard guard(lock_);
        finished_ = ok ? 1 : 0;
    }

    // A copy is returned, so callers iterate without holding the lock.
    std::vector<Announced> announced() {
        std::lock_guard guard(lock_);
        return announced_;
    }
    int finished() {
        std::lock_guard guard(lock_);
        return finished_;
    }
    // Cleared before the restart, so reports from before the update cannot satisfy waitForVersions
    // afterwards.
    void clear() {
        std::lock_guard guard(lock_);
        announced_.clear();
        finished_ = -1;
        shown_.clear();
    }

private:
    std::mutex lock_;
    std::vector<Announced> announced_;
    std::map<int, int> shown_;
    int finished_ = -1; // -1 running or not begun, 0 failed, 1 installed
};

bool readImage(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    // The whole file is read as bytes; an empty file is refused.
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (image.empty()) {
        error = path + ": the file is empty";
        return false;
    }
    return true;
}

// Until every device reported other firmware, or a status with the
// supported firmware came (a device on it is not announced).
bool waitForVersions(device::DeviceManager& manager, Reports& reports) {
    // The wait ends when announcements reach the model's device count, or any telemetry has
    // arrived. It polls every 20 ms for at most kStatusWait.
    const int devices = manager.modelDeviceCount();
    return platform::pollUntil(
        [&] {
            return int(reports.announced().size()) >= devices ||
                   manager.parser().telemetry().count > 0;
        },
        kStatusWait, 20ms);
}

bool askUser(int count) {
    std::printf("Flash %i device%s? [y/N] ", count, count == 1 ? "" : "s");
    std::fflush(stdout);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        std::printf("\n");
        return false;
    }
    // Only an answer starting with y or Y agrees. End of input or anything else means no.
    return answer[0] == 'y' || answer[0] == 'Y';
}

int update(device::DeviceManager& manager, Reports& reports, const FirmwareOptions& options,
           uint16_t image_version) {
    if (!manager.initialise()) {
        return fail("the array could not be connected");
    }
    if (!waitForVersions(manager, reports)) {
        return fail("the array did not report its firmware");
    }
    const std::string image_text = device::firmwareVersionText(image_version);
    int upgrades = 0;
    int downgrades = 0;
    // Only Upgrade and Downgrade verdicts count toward flashing.
    for (const Reports::Announced& a : reports.announced()) {
        std::printf("device %i: firmware %s, image %s (%s)\n", a.device,
                    device::firmwareVersionText(a.version).c_str(), image_text.c_str(),
                    device::firmwareVerdictText(a.verdict));
        upgrades += a.verdict == FirmwareVerdict::Upgrade ? 1 : 0;
        downgrades += a.verdict == FirmwareVerdict::Downgrade ? 1 : 0;
    }
    if (upgrades + downgrades == 0) {
        // With no announcement, the supported version is printed; otherwise the image's version
        // is.
        std::printf("nothing to flash: the array runs %s\n",
                    reports.announced().empty()
                        ? device::firmwareVersionText(device::kSupportedFirmwareVersion).c_str()
                        : image_text.c_str());
        return kExitDone;
    }
    // One device needing a downgrade refuses the whole command unless --allow-downgrade was given.
    if (downgrades > 0 && !options.allow_downgrade) {
        return fail("not flashed: the image is older than the array's firmware (a downgrade "
                    "needs --allow-downgrade)");
    }
    const int count = upgrades + downgrades;
    if (!options.yes && !askUser(count)) {
        std::printf("not flashed\n");
        return kExitFailed;
    }
    // approve reports how many devices it started; a different count means the set changed since
    // the verdicts were printed.
    if (manager.firmware().approve(options.allow_downgrade) != count) {
        return fail("the array changed while asking; nothing flashed");
    }
    // Polled every 50 ms until firmwareFinished has set 0 or 1, for up to kTransferWait.
    if (!platform::pollUntil([&] { return reports.finished() >= 0; }, kTransferWait, 50ms)) {
        return fail("the transfer did not end");
    }
    if (reports.finished() == 0) {
        return fail("firmware update failed: a device did not take the image (it keeps its "
                    "firmware)");
    }
    std::printf("restarting the array\n");
    reports.clear();
    if (!manager.restart() || !waitForVersions(manager, reports)) {
        return fail("the array did not come back after the update");
    }
    for (const Reports::Announced& a : reports.announced()) {
        // Every device that reports after the restart must run exactly the image's version.
        if (a.version != image_version) {
            return fail("device " + std::to_string(a.device) + " runs " +
                        device::firmwareVersionText(a.version) + " after the update");
        }
    }
    // No announcement after the restart means no device reported other firmware, so the image must
    // be the supported version.
    if (reports.announced().empty() && image_version != device::kSupportedFirmwareVersion) {
        return fail("the array runs " +
                    device::firmwareVersionText(device::kSupportedFirmwareVersion) +
                    " after the update");
    }
    std::printf("installed %s on %i device%s\n", image_text.c_str(), count, count == 1 ? "" : "s");
    return kExitDone;
}

} // namespace

CLI::App& addFirmwareVerb(CommandLine& line, FirmwareOptions& o) {
    CLI::App& verb = line.addVerb(
        "firmware", "flash the array's firmware from an image file: shows each device's version "
                    "against the image's and asks first");
    verb.add_option_function<std::string>(
            "--image",
            [&o](const std::string& path) {
                // At parse time the file is only checked for being readable; it is read in full by
                // readImage when the command runs.
                std::ifstream probe(path, std::ios::binary);
                if (!probe) {
                    refuseOption("--image", "'" + path + "' cannot be read");
                }
                o.image = path;
            },
            "the flash image (required)")
        ->type_name("FILE")
        ->required();
    verb.add_flag("--yes", o.yes, "flash without asking (an upgrade; see --allow-downgrade)");
    verb.add_flag("--allow-downgrade", o.allow_downgrade,
                  "also flash an image older than the array's firmware");
    verb.add_option_function<std::string>(
            "--array",
            [&o](const std::string& text) {
                std::string error;
                const auto request = app::parseArrayRequest(text, error);
                if (!request) {
                    refuseOption("--array", error);
                }
                o.array = *request;
            },
            "the microphone array: auto (the attached array, else the emulated one), emulated, "
            "or the serial number of an attached array (default auto)")
        ->type_name("auto|emulated|SERIAL");
    addEmulatedFirmwareOption(verb, o.emulated_version);
    return verb;
}

int runFirmwareCommand(const FirmwareOptions& options) {
    std::vector<uint8_t> image;
    std::string error;
    if (!readImage(options.image, image, error)) {
        return fail(error);
    }
    Reports reports;
    array::SampleRing ring(1 << 16);
    auto bus = device::LibusbTransport::create();
    // Without a libusb transport, an empty list is handed to chooseArray.
    const std::vector<app::FoundArray> found =
        bus ? app::findArrays(*bus) : std::vector<app::FoundArray>{};
    const app::ArrayChoice choice = app::chooseArray(options.array, found);
    std::unique_ptr<device::EmulatedArray> emulator;
    device::UsbTransport* transport = bus.get();
    device::DeviceManagerConfig config;
    switch (choice.source) {
    case app::ArrayChoice::Source::None:
        return fail("no array: " + choice.reason);
    case app::ArrayChoice::Source::Emulated: {
        device::EmulatorConfig emulated;
        // The emulated array is built with the default layout for 64 microphones.
        emulated.layout = array::defaultLayoutForMicCount(64);
        // A negative version leaves the emulator's own default firmware version.
        if (options.emulated_version >= 0) {
            emulated.firmware_version = uint32_t(options.emulated_version);
        }
        emulator = std::make_unique<device::EmulatedArray>(emulated);
        transport = emulator.get();
        config.layout = emulated.layout;
        std::printf("%s\n", choice.label().c_str());
        break;
    }
    case app::ArrayChoice::Source::Real:
        config.layout = array::defaultLayoutForMicCount(choice.channels());
        std::printf("%s\n", choice.label().c_str());
        break;
    }
    // A real array whose channel count has no default layout gives a null layout and is refused
    // here.
    if (transport == nullptr || config.layout == nullptr) {
        return fail("the array cannot be used");
    }
    device::DeviceManager manager(*transport, ring, &reports, config);
    if (!manager.firmware().setImage(std::move(image), error)) {
        return fail(options.image + ": " + error);
    }
    // setImage succeeded above, so the image version is dereferenced here.
    const int result = update(manager, reports, options, *manager.firmware().imageVersion());
    // Shut down whatever update returned, including early failures.
    manager.shutdown();
    return result;
}

} // namespace sonavirex::cli
