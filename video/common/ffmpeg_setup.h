#pragma once

namespace sonavirex::video {

// Once per process, from any thread: registers the capture devices, logs
// FFmpeg's build configuration and routes FFmpeg's own messages (errors and
// worse) into the diagnostic log, at most one line per throttling period.
void initialiseFfmpeg();

} // namespace sonavirex::video
