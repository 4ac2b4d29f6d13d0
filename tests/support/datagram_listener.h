#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace sonavirex::test {

// A real AF_UNIX datagram socket bound at a path, standing where the log's
// listener stands.
class DatagramListener {
public:
    explicit DatagramListener(const std::string& path);
    ~DatagramListener();
    DatagramListener(const DatagramListener&) = delete;
    DatagramListener& operator=(const DatagramListener&) = delete;

    bool ok() const { return fd_ >= 0; }

    // Every datagram that has arrived so far, in order (does not wait).
    std::vector<std::string> receiveAll();

    // Collects datagrams until their concatenation contains the needle or the
    // time-out runs out; returns everything collected so far.
    std::string waitForText(std::string_view needle, std::chrono::milliseconds timeout);

private:
    std::string path_;
    int fd_ = -1;
    std::string collected_;
};

// Listens where the process-wide diagnostic log sends, from now on (the log's
// back-off is cleared so that the next line goes out at once).
class LogCapture {
public:
    LogCapture();
    std::string waitForText(std::string_view needle,
                            std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return listener_.waitForText(needle, timeout);
    }
    // What has arrived so far.
    std::string text() { return listener_.waitForText({}, std::chrono::milliseconds(0)); }

private:
    DatagramListener listener_;
};

} // namespace sonavirex::test
