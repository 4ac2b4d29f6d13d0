#pragma once

// The connection's own thread ("UsbConnect"): restarts and hot-plug
// reconnects run here, never on the caller's (window) thread. Jobs run one
// at a time in the order they were posted.

#include "platform/named_thread.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace sonavirex::device {

enum class ConnectionJob { Reconnect, Restart };

class ConnectionWorker {
public:
    using Handler = std::function<void(ConnectionJob)>;

    explicit ConnectionWorker(Handler handler);
    ~ConnectionWorker();
    ConnectionWorker(const ConnectionWorker&) = delete;
    ConnectionWorker& operator=(const ConnectionWorker&) = delete;

    void post(ConnectionJob job);
    // Drops the jobs not begun, lets the running one end and joins. Idempotent.
    void stop();

private:
    void loop();

    Handler handler_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<ConnectionJob> jobs_; // guarded by lock_
    bool stop_ = false;              // guarded by lock_
    platform::NamedThread thread_;
};

} // namespace sonavirex::device
