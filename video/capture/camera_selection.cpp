/*
 * Picks the capture source. A device that matchCamera pairs with a camera-mode table record
 * becomes a V4L2 source; otherwise a synthetic camera is built from its kind and location. Only a
 * match changes the caller's current record, and it changes only the mirror flag and identity.
 */
#include "video/capture/camera_selection.h"

#include "infra/log/diagnostic_log.h"
#include "video/capture/camera_error_texts.h"
#include "video/capture/lavf_camera_source.h"
#include "video/capture/pattern_camera_source.h"

namespace sonavirex::video {

// A lavfi camera with no location falls back to "testsrc". A file camera passes its location as it
// is. Pattern, and any kind that leaves the switch, gets the pattern source.
std::unique_ptr<CameraSource> makeSyntheticCamera(const SyntheticCamera& synthetic) {
    switch (synthetic.kind) {
    case SyntheticCamera::Kind::Lavfi:
        return std::make_unique<LavfCameraSource>(
            LavfCameraSource::Kind::Lavfi,
            synthetic.location.empty() ? std::string("testsrc") : synthetic.location);
    case SyntheticCamera::Kind::File:
        return std::make_unique<LavfCameraSource>(LavfCameraSource::Kind::File, synthetic.location);
    case SyntheticCamera::Kind::Pattern:
        break;
    }
    return std::make_unique<PatternCameraSource>();
}

std::unique_ptr<CameraSource> makeCameraSource(const std::vector<VideoDeviceInfo>& devices,
                                               const CameraModeTable& table,
                                               std::string_view chosen_path,
                                               const SyntheticCamera& synthetic,
                                               CameraRecord& current) {
    // The match's indices point into table.slots and devices. The device path opened is the
    // matched device's, not necessarily chosen_path.
    if (const auto match = matchCamera(devices, table, chosen_path)) {
        const CameraRecord& record = table.slots[match->record_index];
        current.mirror = record.mirror;
        current.setIdentity(record.identityText());
        const VideoDeviceInfo& device = devices[match->device_index];
        log("Camera found: %s\n", device.display_name.c_str());
        return std::make_unique<LavfCameraSource>(LavfCameraSource::Kind::V4l2, device.path);
    }
    log("%s not connected\n", kCameraName);
    return makeSyntheticCamera(synthetic);
}

} // namespace sonavirex::video
