// Bytes from the array's endpoints while it streams: a control read of status
// packets and an audio transfer of the 64-channel family, whose payloads end
// in the telemetry block. Whatever the sensors claim, the values that reach
// the user and the speed of sound that feeds the delay tables stay sane.
#include "device/protocol/audio_transfer.h"
#include "device/protocol/control_data_parser.h"
#include "device/protocol/protocol_constants.h"
#include "device/protocol/status_packet.h"
#include "device/telemetry/meteo.h"
#include "device/telemetry/meteo_units.h"
#include "device/telemetry/telemetry_store.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using namespace sonavirex::device;

static_assert(kAudioTelemetryOffset64 + 24 <= kAudioPayloadBytes,
              "the telemetry block lies inside the audio payload");
static_assert(kTelemetryOffset + 24 <= kStatusPacketBytes,
              "the telemetry block lies inside the status packet");

void checkMeteo(TelemetryStore& store, bool auto_on) {
    Meteo meteo;
    meteo.setAuto(auto_on);
    meteo.decode(store);
    meteo.autoUpdate(0.6, 48000.0);
    const double speed = meteo.speedOfSound();
    // -50..80 C at any humidity and pressure, or the fallback.
    if (!std::isfinite(speed) || speed < 290.0 || speed > 420.0) {
        __builtin_trap();
    }
    const DecodedTelemetry d = meteo.decoded();
    MeteoUnits units;
    units.temperature = auto_on ? 'F' : 'C';
    units.pressure = static_cast<int>(store.count() % 7);
    units.imperial = auto_on;
    for (const bool narrow : {false, true}) {
        (void)speedStatusText(speed, units, narrow);
        (void)temperatureStatusText(d.temperature_c, units, narrow);
        (void)pressureStatusText(d.pressure_kpa, units, narrow);
        (void)humidityStatusText(d.humidity_percent, narrow);
        (void)voltageStatusText(d.usb_voltage_v, narrow);
    }
    const MeteoValues user = meteo.userValues();
    if (!std::isfinite(user.temperature_c) || !std::isfinite(user.pressure_kpa) ||
        !std::isfinite(user.humidity_percent)) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    // As a control read of device 0: status packets feed the telemetry.
    ControlDataParser parser;
    parser.parse(0, bytes);
    const TelemetrySnapshot snapshot = parser.telemetry();
    StatusPacket status;
    if (parser.lastStatus(0, status) != (snapshot.count > 0)) {
        __builtin_trap();
    }
    const FirmwareVersion version = decodeFirmwareVersion(status.firmware_version);
    if (version.major < 1 || version.major > 4 || version.minor > 7 || version.patch > 7) {
        __builtin_trap();
    }
    TelemetryStore store;
    if (snapshot.count > 0) {
        store.storeStatus(snapshot.block, snapshot.heater_state);
        checkMeteo(store, true);
    }

    // As an audio transfer of one 64-channel device: every payload's tail.
    TelemetryStore audio_store;
    const AudioTransferWalk walk = walkAudioTransfer(bytes, 2, [&](const AudioPacketRef& packet) {
        if (packet.payload < data || packet.payload + kAudioPayloadBytes > data + size) {
            __builtin_trap();
        }
        audio_store.storeAudioTelemetry(
            readTelemetryBlock(packet.payload + kAudioTelemetryOffset64));
    });
    if (audio_store.count() != static_cast<uint64_t>(walk.audio_packets)) {
        __builtin_trap();
    }
    if (walk.audio_packets > 0) {
        checkMeteo(audio_store, (size & 1) != 0);
    }
    return 0;
}
