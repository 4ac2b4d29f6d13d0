/*
 * Implements the flash-config verb. It either decodes a configuration record file and prints its
 * serial, revision, meteo board, camera modes and geometry, or builds a record from the default
 * layout for --mics and encodes it to a file. The final callback makes exactly one of FILE and
 * --export required, and runFlashConfigCommand picks the path by whether --export is set.
 */
#include "tools/cli/flash_config_command.h"

#include "array/layouts/array_layouts.h"
#include "device/protocol/array_config_record.h"
#include "tools/cli/command_line.h"
#include "tools/cli/option_forms.h"

#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>

namespace sonavirex::cli {
namespace {

// The index is the record's meteo_board code, and show prints "unknown" for codes past the end.
// The --meteo check list has to name the same boards so that exportRecord finds a matching index
// for every accepted value.
constexpr std::array<const char*, 3> kMeteoBoards = {"none", "MS8706", "MS5607+HDC2080"};

int fail(const std::string& reason) {
    std::fprintf(stderr, "sonavirex-cli flash-config: %s\n", reason.c_str());
    return kExitFailed;
}

int show(const std::string& path) {
    std::array<uint8_t, device::kFlashRecordBytes> bytes{};
    std::string error;
    if (!device::readFlashConfigFile(path, bytes, error)) {
        return fail(error);
    }
    const device::DecodedRecord decoded = device::decodeArrayConfigRecord(bytes);
    const device::ArrayConfigRecord& r = decoded.record;
    // The serial is printed with at least three digits, so 7 shows as 007, and the revision as
    // five hex digits.
    std::printf("serial: %03u\nrevision: Rev:%05X\nmeteo board: %s\n", unsigned(r.serial_number),
                unsigned(r.revision),
                r.meteo_board < kMeteoBoards.size() ? kMeteoBoards[r.meteo_board] : "unknown");
    for (size_t i = 0; i < r.camera_modes.size(); ++i) {
        const device::CameraModeEntry& m = r.camera_modes[i];
        std::printf("camera mode [%02zu] VID_%04X&PID_%04X %ix%i@%i%s\n", i, unsigned(m.vendor_id),
                    unsigned(m.product_id), int(m.width), int(m.height), int(m.frame_rate),
                    m.mirror != 0 ? " mirrored" : "");
    }
    if (r.geometry) {
        std::printf("geometry: %zu microphones, format %i, model %i%s\n",
                    r.geometry->positions.size(), r.geometry->format, int(r.geometry->mic_array_id),
                    r.geometry->family64 ? ", 64-channel family" : "");
    } else if (!decoded.geometry_refusal.empty()) {
        std::printf("geometry: ignored (%s)\n", decoded.geometry_refusal.c_str());
    } else {
        std::printf("geometry: none\n");
    }
    return kExitDone;
}

int exportRecord(const FlashConfigOptions& options) {
    // The layout decides both the revision constant and the geometry, so --mics alone picks the
    // array model that is written.
    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(options.mics);
    device::ArrayConfigRecord record;
    record.serial_number = static_cast<uint16_t>(options.serial);
    record.revision = layout.family == array::DeviceFamily::Channels64 ? device::kRevisionMb64R4
                                                                       : device::kRevisionMb16R1;
    for (size_t i = 0; i < kMeteoBoards.size(); ++i) {
        if (options.meteo == kMeteoBoards[i]) {
            record.meteo_board = static_cast<uint8_t>(i);
        }
    }
    device::RecordGeometry geometry;
    geometry.mic_array_id = layout.micArrayId;
    geometry.family64 = layout.family == array::DeviceFamily::Channels64;
    geometry.positions = layout.positions();
    // A layout whose micArrayId is 0 is written without any geometry in the record.
    if (layout.micArrayId != 0) {
        record.geometry = std::move(geometry);
    }
    std::array<uint8_t, device::kFlashRecordBytes> bytes{};
    std::string error;
    // Encoding happens before writing and short-circuits it, and the error text of either failure
    // goes to stderr with exit code 1 through fail.
    if (!device::encodeArrayConfigRecord(record, bytes, error) ||
        !device::writeFlashConfigFile(options.export_to, bytes, error)) {
        return fail(error);
    }
    std::printf("wrote %s\n", options.export_to.c_str());
    return kExitDone;
}

} // namespace

CLI::App& addFlashConfigVerb(CommandLine& line, FlashConfigOptions& o) {
    CLI::App& verb = line.addVerb(
        "flash-config", "show what an array configuration record (.SXFlashConfig) holds, or "
                        "write one for a built-in array model (--export)");
    verb.add_option("FILE", o.file, "the .SXFlashConfig file to show")->type_name("FILE");
    verb.add_option("--export", o.export_to, "write the record of the --mics model to this file")
        ->type_name("FILE.SXFlashConfig");
    addMicsOption(verb, o.mics);
    addWholeNumberOption(verb, "--serial", o.serial, 0, 65535, "", "N",
                         "the record's serial number (default 1)");
    verb.add_option("--meteo", o.meteo, "the meteo board: none, MS8706 or MS5607+HDC2080")
        ->check(CLI::IsMember({"none", "MS8706", "MS5607+HDC2080"}))
        ->type_name("BOARD");
    verb.final_callback([&o] {
        // This is true when both or neither are given, so only a single one of FILE and --export
        // passes.
        if (o.file.empty() == o.export_to.empty()) {
            refuseOption("FILE", "give either a file to show or --export FILE");
        }
    });
    return verb;
}

int runFlashConfigCommand(const FlashConfigOptions& options) {
    return options.export_to.empty() ? show(options.file) : exportRecord(options);
}

} // namespace sonavirex::cli
