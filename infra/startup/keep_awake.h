#pragma once

namespace sonavirex {

// Keeps the machine from sleeping and the screen from blanking while the
// array streams. One process-wide state: keepAwake() when already awake, and
// releaseAwake() when not, do nothing; both may be called from any thread.
//
// Two inhibitors are taken where available: a systemd-logind "sleep:idle"
// block lock on the system bus (held as a file descriptor), and the desktop
// screen saver's Inhibit on the session bus. Where neither bus or service
// exists (a headless machine, a container) that is logged and skipped. Every
// bus call is bounded by a short time-out.
//
// Returns whether at least one inhibitor is held.
bool keepAwake();
void releaseAwake();
bool awakeHeld();

} // namespace sonavirex
