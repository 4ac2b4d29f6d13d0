/*
 * Keeps the machine awake through one process-wide AwakeState guarded by a single mutex.
 * keepAwake() takes a logind sleep/idle inhibitor and a desktop screen-saver inhibitor,
 * releaseAwake() gives both back, and awakeHeld() reports the held flag. The logind lock lives in
 * a duplicated file descriptor, so its bus connection is closed at once. The screen-saver
 * inhibition is tied to its session-bus connection, which therefore stays open in the state until
 * release. Either inhibitor may be missing without affecting the other.
 */
#include "keep_awake.h"

#include "infra/log/diagnostic_log.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace sonavirex {

namespace {

// Two seconds, in the microseconds sd-bus expects. It is applied to each connection so that a hung
// service cannot stall a caller that holds the state mutex.
constexpr uint64_t kBusCallTimeoutUs = 2'000'000;
constexpr const char* kWho = "Sonavirex";
constexpr const char* kWhy = "The microphone array is streaming";

// held records that keepAwake ran, not that anything was granted; logind_fd and session tell which
// inhibitors really exist.
struct AwakeState {
    std::mutex mutex;
    bool held = false;         // guarded by mutex
    int logind_fd = -1;        // guarded by mutex: the inhibitor lock
    sd_bus* session = nullptr; // guarded by mutex: kept open while inhibited
    uint32_t cookie = 0;       // guarded by mutex: the screen saver's cookie
};

// A function-local static, so the state is built on first use and shared by every caller.
AwakeState& state() {
    static AwakeState awake;
    return awake;
}

// Returns a descriptor owned by the caller, or -1 when the bus, the call or the reply read fails.
// The system bus connection is closed before returning in every case after it opened.
int inhibitSleep() {
    sd_bus* bus = nullptr;
    int result = sd_bus_open_system(&bus);
    if (result < 0) {
        log("Keep awake: no system bus (%s), sleep inhibitor skipped\n", std::strerror(-result));
        return -1;
    }
    sd_bus_set_method_call_timeout(bus, kBusCallTimeoutUs);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int fd = -1;
    result = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                                "sleep:idle", kWho, kWhy, "block");
    int inhibitor = -1;
    if (result >= 0 && sd_bus_message_read(reply, "h", &fd) >= 0) {
        // The descriptor belongs to the message; keep a copy of our own.
        inhibitor = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    }
    if (inhibitor < 0) {
        log("Keep awake: logind inhibitor not granted (%s), skipped\n",
            error.message != nullptr ? error.message : std::strerror(-result));
    } else {
        log("Keep awake: logind sleep:idle inhibitor held\n");
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return inhibitor;
}

// On success the open bus moves into awake.session together with the cookie. On failure the bus is
// closed here and the state is left untouched.
bool inhibitScreenSaver(AwakeState& awake) {
    sd_bus* bus = nullptr;
    int result = sd_bus_open_user(&bus);
    if (result < 0) {
        log("Keep awake: no session bus (%s), screen saver inhibitor skipped\n",
            std::strerror(-result));
        return false;
    }
    sd_bus_set_method_call_timeout(bus, kBusCallTimeoutUs);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    uint32_t cookie = 0;
    result = sd_bus_call_method(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                "org.freedesktop.ScreenSaver", "Inhibit", &error, &reply, "ss",
                                kWho, kWhy);
    const bool ok = result >= 0 && sd_bus_message_read(reply, "u", &cookie) >= 0;
    if (ok) {
        log("Keep awake: screen saver inhibited (%u)\n", cookie);
        awake.session = bus;
        awake.cookie = cookie;
    } else {
        log("Keep awake: screen saver inhibitor not granted (%s), skipped\n",
            error.message != nullptr ? error.message : std::strerror(-result));
        sd_bus_flush_close_unref(bus);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return ok;
}

// Does nothing when no screen-saver inhibitor was granted. Otherwise no reply is read; only the
// call's success goes to the log.
void uninhibitScreenSaver(AwakeState& awake) {
    if (awake.session == nullptr) {
        return;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int result = sd_bus_call_method(
        awake.session, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
        "org.freedesktop.ScreenSaver", "UnInhibit", &error, nullptr, "u", awake.cookie);
    log("Keep awake: screen saver released (%s)\n", result >= 0 ? "OK" : "FAIL");
    sd_bus_error_free(&error);
    // Closing the connection also ends the inhibition on the service's side.
    sd_bus_flush_close_unref(awake.session);
    awake.session = nullptr;
    awake.cookie = 0;
}

} // namespace

bool keepAwake() {
    AwakeState& awake = state();
    std::lock_guard lock(awake.mutex);
    // A repeated keepAwake does not retry inhibitors that failed the first time; it only reports
    // what is held.
    if (awake.held) {
        return awake.logind_fd >= 0 || awake.session != nullptr;
    }
    awake.held = true;
    awake.logind_fd = inhibitSleep();
    inhibitScreenSaver(awake);
    return awake.logind_fd >= 0 || awake.session != nullptr;
}

void releaseAwake() {
    AwakeState& awake = state();
    std::lock_guard lock(awake.mutex);
    if (!awake.held) {
        return;
    }
    // Cleared before releasing, so the next keepAwake takes fresh inhibitors.
    awake.held = false;
    if (awake.logind_fd >= 0) {
        ::close(awake.logind_fd);
        awake.logind_fd = -1;
        log("Keep awake: logind inhibitor released\n");
    }
    uninhibitScreenSaver(awake);
}

bool awakeHeld() {
    AwakeState& awake = state();
    std::lock_guard lock(awake.mutex);
    return awake.held;
}

} // namespace sonavirex
