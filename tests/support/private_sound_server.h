#pragma once

// A sound server of the test's own: a private PulseAudio daemon (its own
// socket, home and runtime folders) with two null sinks at 48 kHz mono:
// "listen" (the default output; its monitor records what was played) and
// "micfeed" (what a test plays there comes out of "micfeed.monitor" as a
// microphone would). PULSE_SERVER points the process and its children at
// it. Where no daemon program is installed but a desktop's server runs, the
// two null sinks are loaded into that server instead and unloaded at stop.

#include <string>
#include <sys/types.h>

namespace sonavirex::test {

class PrivateSoundServer {
public:
    PrivateSoundServer() = default;
    ~PrivateSoundServer() { stop(); }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // False with the reason when no server could be had.
    bool start(std::string& why);
    // Ends the server (or unloads the sinks) and unsets PULSE_SERVER.
    void stop();
    // Kills the private daemon at once, as a crash would.
    void kill();
    bool running() const { return pid_ > 0 || !modules_.empty(); }

    // pactl against the server; its output (stdout and stderr).
    std::string pactl(const std::string& arguments, int* status = nullptr) const;
    const std::string& address() const { return address_; }

private:
    std::string folder_; // short: the socket's path has a length limit
    pid_t pid_ = -1;
    std::string address_;
    std::string modules_; // module indices loaded into a desktop's server
};

} // namespace sonavirex::test
