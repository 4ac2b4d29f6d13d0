/*
 * Provides a sound server for tests: start either forks a private pulseaudio daemon in a fresh
 * temporary folder, or, when only pactl and a running server are present, loads the two null sinks
 * into that server and records their module indices. Shell commands go through run, which returns
 * the combined output and exit status. stop undoes whichever kind start set up, and start calls it
 * first, so starting again discards the previous server.
 */
#include "support/private_sound_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sonavirex::test {

namespace {

bool programExists(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    // std::system returns 0 only when the shell found the program.
    return std::system(command.c_str()) == 0;
}

std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    const int s = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    }
    return out;
}

constexpr const char* kSinks[] = {
    "module-null-sink sink_name=listen rate=48000 channels=1",
    "module-null-sink sink_name=micfeed rate=48000 channels=1",
};

} // namespace

std::string PrivateSoundServer::pactl(const std::string& arguments, int* status) const {
    // The address travels as an environment assignment on the command line, so only that pactl
    // process sees it.
    return run("PULSE_SERVER=" + address_ + " pactl " + arguments, status);
}

bool PrivateSoundServer::start(std::string& why) {
    stop();
    if (!programExists("pactl")) {
        why = "pactl is not installed";
        return false;
    }
    if (!programExists("pulseaudio")) {
        // A desktop's own server: add the two null sinks to it.
        int status = 0;
        run("pactl info", &status);
        if (status != 0) {
            why = "neither the pulseaudio daemon nor a running sound server";
            return false;
        }
        address_ = "";
        for (const char* sink : kSinks) {
            const std::string index = run(std::string("pactl load-module ") + sink, &status);
            if (status != 0) {
                why = "the null sinks could not be loaded: " + index;
                stop();
                return false;
            }
            // load-module prints the new index on its first line; each index is stored followed by
            // a space, which the parsing in stop relies on.
            modules_ += index.substr(0, index.find('\n')) + " ";
        }
        run("pactl set-default-sink listen", nullptr);
        return true;
    }
    char pattern[] = "/tmp/sxsound.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        why = "no folder for the server";
        return false;
    }
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/runtime");
    address_ = "unix:" + folder_ + "/sock";
    const std::string protocol =
        "module-native-protocol-unix auth-anonymous=1 socket=" + folder_ + "/sock";
    const std::string logPath = folder_ + "/daemon.log";
    pid_ = fork();
    // In the child, HOME and the runtime path point into the temporary folder, PULSE_SERVER is
    // cleared, and output goes to daemon.log; _exit(127) is reached only if exec failed.
    if (pid_ == 0) {
        setenv("HOME", folder_.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (folder_ + "/runtime").c_str(), 1);
        unsetenv("PULSE_SERVER");
        std::freopen(logPath.c_str(), "w", stdout);
        std::freopen(logPath.c_str(), "a", stderr);
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
               "--disallow-exit", "--use-pid-file=no", "--disable-shm=yes", "-L", kSinks[0], "-L",
               kSinks[1], "-L", protocol.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0) {
        why = "fork failed";
        return false;
    }
    // Ready once pactl gets an answer; a daemon that ended is reported.
    for (int i = 0; i < 200; ++i) {
        // Up to 200 tries 50 ms apart, about ten seconds; PULSE_SERVER is set only after an
        // answer, so this process and its children then reach the daemon.
        int status = 0;
        pactl("info", &status);
        if (status == 0) {
            pactl("set-default-sink listen");
            setenv("PULSE_SERVER", address_.c_str(), 1);
            return true;
        }
        int ended = 0;
        // WNOHANG reaps an ended daemon without blocking, and pid_ is cleared so stop does not
        // signal it again.
        if (waitpid(pid_, &ended, WNOHANG) == pid_) {
            pid_ = -1;
            why = "the daemon ended: " + run("cat " + logPath, nullptr);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "the daemon gave no answer within 10 s";
    stop();
    return false;
}

void PrivateSoundServer::kill() {
    // The daemon gets SIGKILL with no cleanup; its folder and PULSE_SERVER remain until stop.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

void PrivateSoundServer::stop() {
    if (!modules_.empty()) {
        size_t at = 0;
        // Since each index ends in a space, find never returns npos while at is inside the string.
        while (at < modules_.size()) {
            const size_t end = modules_.find(' ', at);
            run("pactl unload-module " + modules_.substr(at, end - at), nullptr);
            at = end + 1;
        }
        modules_.clear();
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        bool ended = false;
        // After SIGTERM, up to 100 checks 20 ms apart, about two seconds, before falling back to
        // SIGKILL.
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
    unsetenv("PULSE_SERVER");
}

} // namespace sonavirex::test
