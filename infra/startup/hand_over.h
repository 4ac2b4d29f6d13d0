#pragma once

#include "platform/named_thread.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex {

// Paths (and "come to the front" requests) that later starts of the program
// handed to this running instance, waiting for the main window.
class HandOverQueue {
public:
    void pushPath(std::string path);
    void pushRestore();

    // Everything queued so far, oldest first; the queue is empty afterwards.
    std::vector<std::string> takePaths();
    // Whether a restore was requested since the last call.
    bool takeRestore();

    // Called (on the receiving thread) after each push. It must only wake
    // the owner, never call back into the queue's producer.
    void setWake(std::function<void()> wake);

private:
    void wake();

    std::mutex mutex_;
    std::deque<std::string> paths_; // guarded by mutex_
    bool restore_ = false;          // guarded by mutex_
    std::function<void()> wake_;    // guarded by mutex_
};

// What one received hand-over message asks for. Open fills path; a path
// that is not absolute or holds a NUL is NotAbsolute, anything else that is
// not one of the three messages is Unexpected.
enum class HandOverRequest { Done, Restore, Open, NotAbsolute, Unexpected };
HandOverRequest classifyHandOverMessage(std::string_view message, std::string& path);

// The receiving end: a local seqpacket socket in the private runtime folder.
// Each connection carries messages "restore", "open\n<path>" and "done";
// "done" is answered "ok <n>" with the number of paths received, so the
// sender knows they arrived before it exits. Connections from other users are
// refused; paths must be absolute, and each message is bounded.
class HandOverServer {
public:
    HandOverServer() = default;
    ~HandOverServer() { stop(); }
    HandOverServer(const HandOverServer&) = delete;
    HandOverServer& operator=(const HandOverServer&) = delete;

    // Binds the socket (replacing a stale one; the caller holds the instance
    // lock, so nobody else can be serving there) and starts the thread.
    bool start(const std::string& socket_path, HandOverQueue& queue);
    // Idempotent; removes the socket file.
    void stop();

private:
    void serve();
    void serveConnection(int connection);

    std::string socket_path_;
    int listen_fd_ = -1;
    HandOverQueue* queue_ = nullptr;
    std::atomic<bool> stop_{false};
    platform::NamedThread thread_;
};

// The sending end, used by a second start: connects (retrying while the
// first instance is still setting up its socket), sends a restore request
// and every path, and waits for the answer. True when the running instance
// confirmed all paths within the time-out.
bool handOverToRunningInstance(const std::string& socket_path,
                               const std::vector<std::string>& paths,
                               std::chrono::milliseconds timeout);

} // namespace sonavirex
