#pragma once

// How an emulated array is built: its model, how it is paced, how much it
// sends per transfer and how its device FIFOs are sized.

#include "array/layouts/array_layouts.h"
#include "device/emulator/wire_packer.h"
#include "device/protocol/protocol_constants.h"

#include <cstdint>
#include <string>

namespace sonavirex::device {

struct EmulatorConfig {
    // A built-in model: KV64.D is one 64-channel device; KV16.A, KV32.B/C and
    // KV48 are one, two and three 16-channel devices. Null: KV64.D.
    const array::ArrayLayout* layout = nullptr;

    // Unpaced (tests): blocks are made as fast as the slowest reader takes
    // them. Paced (the application): a thread makes them at the sample rate
    // times speed_factor (above 1: faster than the host consumes).
    bool paced = false;
    double speed_factor = 1.0;

    int packets_per_transfer = 1; // at most this many whole packets per read
    int queue_packets = 2048;     // per IN endpoint; a full FIFO loses packets

    uint16_t serial_number = 1;
    uint32_t firmware_version = kSupportedFirmwareVersion;
    std::string manufacturer = kArrayMakerString;
    EmulatedTelemetry telemetry;
    uint64_t seed = 1;
};

} // namespace sonavirex::device
