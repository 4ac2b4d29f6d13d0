/*
 * Maps a camera error index to the text shown to the user. Indexes 1 to 9 each have their own
 * message. Every other index, 0 included, falls to the default and gives an empty string.
 */
#include "video/capture/camera_error_texts.h"

namespace sonavirex::video {

const char* cameraErrorText(int index) {
    switch (index) {
    case 1:
        return "WDM Video not found";
    case 2:
        return "Camera not connected";
    case 3:
        return "Camera not found";
    case 4:
        return "Capture window error";
    case 5:
        return "Camera in use by another application";
    case 6:
        return "Capture frame error";
    case 7:
        return "Preview scale error";
    case 8:
        return "Video format error";
    case 9:
        // Access to /dev/video* comes from the group that owns it, not from
        // administrator rights.
        return "Camera not found!\n\nTrelmoris have no rights to access video source!\nPlease, "
               "add your user to the group that owns /dev/video* (usually 'video') and log on "
               "again!";
    default:
        return "";
    }
}

} // namespace sonavirex::video
