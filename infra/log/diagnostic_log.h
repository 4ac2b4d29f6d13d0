#pragma once

#include "infra/log/log_rate_limiter.h"
#include "platform/tick_clock.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace sonavirex {

// The diagnostic log: formatted lines sent as datagrams to a local socket for
// an external viewer (sonavirex-log). Without a listener a line costs one
// clock read, and a send is tried again only every 2.5 s. Never blocks, takes
// no lock, callable from any thread (each chunk is one datagram, so lines from
// different threads never interleave inside a chunk).
class DiagnosticLog {
public:
    static constexpr size_t kChunkBytes = 368;
    static constexpr size_t kFormatBufferBytes = 4096;
    static constexpr int64_t kBackoffTicks = 25'000'000; // 2.5 s
    static constexpr const char* kSocketName = "Mevrask";

    DiagnosticLog(const std::string& socket_path, const platform::TickSource& clock,
                  bool copy_to_stderr);
    ~DiagnosticLog();
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    // Formats into a 4096-byte buffer (longer text is cut) and sends. Returns
    // the length of the formatted text, or 0 when the line was skipped
    // unformatted because nobody listens (back-off, no stderr copy).
    size_t print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    size_t vprint(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // Like print, for a line that may repeat many times a second: the call
    // site's limiter decides whether it is printed (see LogRateLimiter). A
    // printed line that follows held-back ones ends, before its line break,
    // with " (N similar lines in the last S s)". A held-back line is counted,
    // never formatted; returns 0 for it.
    size_t printLimited(LogRateLimiter& limiter, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    size_t vprintLimited(LogRateLimiter& limiter, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));

    // Sends text as it is, in chunks of at most 368 bytes. Returns length.
    size_t sendRaw(const char* text, size_t length);

    // The next line is tried at once, whatever the back-off says.
    void clearBackoff() { backoff_deadline_.store(0, std::memory_order_relaxed); }

    const std::string& socketPath() const { return socket_path_; }

    // Counters for the system report and for tests.
    uint64_t sentChunks() const { return sent_chunks_.load(std::memory_order_relaxed); }
    uint64_t failedAttempts() const { return failed_attempts_.load(std::memory_order_relaxed); }
    uint64_t droppedChunks() const { return dropped_chunks_.load(std::memory_order_relaxed); }
    // Lines that rate limiters held back, over all call sites.
    uint64_t heldBackLines() const { return held_back_lines_.load(std::memory_order_relaxed); }

private:
    bool backingOff() const;
    size_t vprintNotingHeldBack(const LogRateLimiter::Verdict& verdict, const char* format,
                                va_list args) __attribute__((format(printf, 3, 0)));
    void sendChunks(const char* text, size_t length);

    const std::string socket_path_;
    const platform::TickSource& clock_;
    const bool copy_to_stderr_;
    int socket_fd_ = -1;
    sockaddr_un address_{};
    socklen_t address_length_ = 0;
    bool address_ok_ = false;

    // 0: the next line tries at once; otherwise no send before this tick.
    std::atomic<int64_t> backoff_deadline_{0};
    std::atomic<uint64_t> sent_chunks_{0};
    std::atomic<uint64_t> failed_attempts_{0};
    std::atomic<uint64_t> dropped_chunks_{0};
    std::atomic<uint64_t> held_back_lines_{0};
};

// The process-wide log, created at first use: socket "Mevrask" in the runtime
// folder, copied to stderr when SONAVIREX_LOG_STDERR is set to anything but
// "0". Creating it also routes the platform layer's messages into it.
DiagnosticLog& diagnosticLog();

// printf-style line to the process-wide log; the format must be a literal.
size_t log(const char* format, ...) __attribute__((format(printf, 1, 2)));
size_t logRaw(const char* text, size_t length);

} // namespace sonavirex

// A log line on a path that runs per packet, block or frame: rate-limited per
// call site (each expansion keeps its own limiter, constant-initialised, so
// the hot path takes no lock and allocates nothing). The format must be a
// literal, as for log().
#define SONAVIREX_LOG_LIMITED_TO(diagnostic_log, ...)                                              \
    do {                                                                                           \
        static constinit ::sonavirex::LogRateLimiter sonavirex_call_site_limiter;                  \
        (diagnostic_log).printLimited(sonavirex_call_site_limiter, __VA_ARGS__);                   \
    } while (false)

#define SONAVIREX_LOG_LIMITED(...)                                                                 \
    SONAVIREX_LOG_LIMITED_TO(::sonavirex::diagnosticLog(), __VA_ARGS__)
