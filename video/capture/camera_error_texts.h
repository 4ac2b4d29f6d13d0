#pragma once

namespace sonavirex::video {

// Camera error indexes with their user texts; any other index gives "".
enum CameraErrorIndex : int {
    kCameraErrorNoVideoInput = 1,
    kCameraErrorNotConnected = 2,
    kCameraErrorNotFound = 3,
    kCameraErrorCaptureWindow = 4,
    kCameraErrorInUse = 5,
    kCameraErrorCaptureFrame = 6,
    kCameraErrorPreviewScale = 7,
    kCameraErrorVideoFormat = 8,
    kCameraErrorNoRights = 9,
};

const char* cameraErrorText(int index);

// The name the error texts give the camera.
inline constexpr const char* kCameraName = "Sonavirex Camera";
// Caption of the message box that shows a video error.
inline constexpr const char* kVideoErrorCaption = "Sonavirex->Video Error!";

} // namespace sonavirex::video
