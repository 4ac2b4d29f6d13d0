/*
 * Converts a record's fixed identity buffer to and from text, and moves a whole record between
 * memory and the "VIDEO" settings section with one key per field. Loading passes each field's
 * current value as the default, so a missing key leaves that field unchanged. Storing writes the
 * same keys, except that it writes only "Vld" and never the older "Vd". Neither function touches
 * max_width.
 */
#include "video/capture/camera_record.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sonavirex::video {

std::string_view CameraRecord::identityText() const {
    // strnlen stops at the buffer's end, so an identity that fills all 128 bytes with no zero
    // still gives a view of at most 128 characters.
    return {identity, ::strnlen(identity, sizeof identity)};
}

void CameraRecord::setIdentity(std::string_view text) {
    // One byte is always left for the terminator: a 200-character text keeps its first 127
    // characters, and byte 127 stays 0.
    const size_t length = std::min(text.size(), sizeof identity - 1);
    // Clearing all 128 bytes first removes the tail of a longer previous identity.
    std::memset(identity, 0, sizeof identity);
    std::memcpy(identity, text.data(), length);
}

void loadCameraRecord(SettingsAccess& settings, CameraRecord& record) {
    // Reads one real with the field's current value as the default, then narrows the double result
    // to float.
    auto real = [&](const char* key, float& value) {
        value = static_cast<float>(settings.getReal(kVideoSection, key, value));
    };
    record.setIdentity(settings.getText(kVideoSection, kKeyIdentity, record.identityText()));
    // "Vd" is read first, and its result becomes the default for "Vld". So "Vld" decides when both
    // keys exist, and "Vd" still counts when only it exists.
    int valid = settings.getInt(kVideoSection, kKeyValidOld, record.valid);
    valid = settings.getInt(kVideoSection, kKeyValid, valid);
    // Any non-zero stored value is normalised to 1, e.g. 7 is kept as 1.
    record.valid = valid != 0 ? 1 : 0;
    record.mirror = settings.getInt(kVideoSection, kKeyMirror, record.mirror) != 0 ? 1 : 0;
    record.aspect_class = settings.getInt(kVideoSection, kKeyAspectClass, record.aspect_class);
    record.width = settings.getInt(kVideoSection, kKeyWidth, record.width);
    record.height = settings.getInt(kVideoSection, kKeyHeight, record.height);
    record.frame_rate = settings.getInt(kVideoSection, kKeyFrameRate, record.frame_rate);
    real(kKeyAspectRatio, record.aspect_ratio);
    real(kKeyFbs, record.fbs);
    real(kKeyVgsx, record.vgsx);
    real(kKeyVgsy, record.vgsy);
    real(kKeyVzcx, record.vzcx);
    real(kKeyVzcy, record.vzcy);
    real(kKeyVox, record.vox);
    real(kKeyVoy, record.voy);
}

void storeCameraRecord(SettingsAccess& settings, const CameraRecord& record) {
    settings.setText(kVideoSection, kKeyIdentity, record.identityText());
    settings.setInt(kVideoSection, kKeyValid, record.valid);
    settings.setInt(kVideoSection, kKeyMirror, record.mirror);
    settings.setInt(kVideoSection, kKeyAspectClass, record.aspect_class);
    settings.setInt(kVideoSection, kKeyWidth, record.width);
    settings.setInt(kVideoSection, kKeyHeight, record.height);
    settings.setInt(kVideoSection, kKeyFrameRate, record.frame_rate);
    settings.setReal(kVideoSection, kKeyAspectRatio, record.aspect_ratio);
    settings.setReal(kVideoSection, kKeyFbs, record.fbs);
    settings.setReal(kVideoSection, kKeyVgsx, record.vgsx);
    settings.setReal(kVideoSection, kKeyVgsy, record.vgsy);
    settings.setReal(kVideoSection, kKeyVzcx, record.vzcx);
    settings.setReal(kVideoSection, kKeyVzcy, record.vzcy);
    settings.setReal(kVideoSection, kKeyVox, record.vox);
    settings.setReal(kVideoSection, kKeyVoy, record.voy);
}

} // namespace sonavirex::video
