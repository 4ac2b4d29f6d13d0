/*
 * Sends formatted diagnostic lines as datagrams to a Unix socket, can copy them to stderr, and
 * owns the process-wide instance. print and printLimited format into a stack buffer and end in
 * sendRaw, which writes the stderr copy and passes the text to sendChunks. sendChunks splits the
 * text into datagrams and, when no listener can be reached, stores a back-off deadline that later
 * calls check before doing any work. Threads share only relaxed atomics: the deadline and the
 * counters. Rate-limited lines first ask the call site's LogRateLimiter, and a line that follows
 * held-back ones carries their count.
 */
#include "diagnostic_log.h"

#include "platform/folders.h"
#include "platform/log_hook.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace sonavirex {

DiagnosticLog::DiagnosticLog(const std::string& socket_path, const platform::TickSource& clock,
                             bool copy_to_stderr)
    : socket_path_(socket_path), clock_(clock), copy_to_stderr_(copy_to_stderr) {
    address_.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero counted in address_length_. An unusable path
    // leaves the socket at -1, so every send falls into back-off.
    if (socket_path.empty() || socket_path.size() >= sizeof address_.sun_path) {
        // A socket address cannot hold it; cutting it would send elsewhere.
        std::fprintf(stderr, "Sonavirex: log socket path refused (%zu bytes): %s\n",
                     socket_path.size(), socket_path.c_str());
        return;
    }
    std::memcpy(address_.sun_path, socket_path.data(), socket_path.size());
    // The length covers the path and its terminator; address_ starts zeroed, so the byte after the
    // memcpy is already zero.
    address_length_ =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_path.size() + 1);
    address_ok_ = true;
    // A non-blocking socket makes sendto fail with EAGAIN instead of stalling the logging thread;
    // a failed socket call leaves -1, which sendChunks handles.
    socket_fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

DiagnosticLog::~DiagnosticLog() {
    if (socket_fd_ >= 0) {
        ::close(socket_fd_);
    }
}

size_t DiagnosticLog::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t length = vprint(format, args);
    va_end(args);
    return length;
}

size_t DiagnosticLog::vprint(const char* format, va_list args) {
    // With a stderr copy the line is formatted even during back-off, because stderr still receives
    // it.
    if (!copy_to_stderr_ && backingOff()) {
        return 0; // nobody listens: not even the formatting is paid for
    }
    char text[kFormatBufferBytes];
    const int n = std::vsnprintf(text, sizeof text, format, args);
    if (n <= 0) {
        return 0;
    }
    // vsnprintf returns the length the text would have had: a 5000-byte line is cut to 4095 bytes,
    // the buffer minus its terminator.
    const size_t length =
        static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    return sendRaw(text, length);
}

size_t DiagnosticLog::printLimited(LogRateLimiter& limiter, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const size_t length = vprintLimited(limiter, format, args);
    va_end(args);
    return length;
}

size_t DiagnosticLog::vprintLimited(LogRateLimiter& limiter, const char* format, va_list args) {
    const LogRateLimiter::Verdict verdict = limiter.admit(clock_.nowTicks());
    if (!verdict.print) {
        // The line is counted for heldBackLines, but its arguments are never formatted.
        held_back_lines_.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    if (verdict.held_back == 0) {
        return vprint(format, args);
    }
    return vprintNotingHeldBack(verdict, format, args);
}

size_t DiagnosticLog::vprintNotingHeldBack(const LogRateLimiter::Verdict& verdict,
                                           const char* format, va_list args) {
    if (!copy_to_stderr_ && backingOff()) {
        return 0;
    }
    // Room for the note is kept at the end of the buffer, so a long line is
    // cut rather than the count.
    constexpr size_t kNoteBytes = 80;
    char text[kFormatBufferBytes];
    // The smaller limit keeps the body at most 4015 bytes, so the note always has room at text +
    // body.
    const int n = std::vsnprintf(text, sizeof text - kNoteBytes, format, args);
    if (n < 0) {
        return 0;
    }
    size_t body = std::min(static_cast<size_t>(n), sizeof text - kNoteBytes - 1);
    // The note goes before the line break, which then ends the line again.
    const char* line_end = "";
    // The line end is removed from the body and written back after the note, so "x\n" becomes "x
    // (N similar ...)\n".
    if (body >= 2 && text[body - 2] == '\r' && text[body - 1] == '\n') {
        line_end = "\r\n";
        body -= 2;
    } else if (body >= 1 && text[body - 1] == '\n') {
        line_end = "\n";
        body -= 1;
    }
    // For example, 12 held-back lines over a span of three tenths of a second give " (12 similar
    // lines in the last 0.3 s)" followed by the saved line end.
    const int note = std::snprintf(
        text + body, sizeof text - body, " (%llu similar lines in the last %.1f s)%s",
        static_cast<unsigned long long>(verdict.held_back),
        static_cast<double>(verdict.held_back_span_ticks) / double(platform::kTicksPerSecond),
        line_end);
    if (note < 0) {
        return 0;
    }
    // snprintf reports the untruncated length of the note, so the sum is capped at the buffer
    // minus its terminator.
    return sendRaw(text, std::min(body + static_cast<size_t>(note), sizeof text - 1));
}

size_t DiagnosticLog::sendRaw(const char* text, size_t length) {
    if (text == nullptr || length == 0) {
        return 0;
    }
    if (copy_to_stderr_) {
        // One write per line keeps lines from different threads apart.
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text, length);
    }
    sendChunks(text, length);
    return length;
}

bool DiagnosticLog::backingOff() const {
    const int64_t deadline = backoff_deadline_.load(std::memory_order_relaxed);
    return deadline != 0 && clock_.nowTicks() < deadline;
}

void DiagnosticLog::sendChunks(const char* text, size_t length) {
    // The deadline is read once so that a send which succeeds can tell whether it has ended a
    // back-off and clear it.
    const int64_t deadline = backoff_deadline_.load(std::memory_order_relaxed);
    if (deadline != 0 && clock_.nowTicks() < deadline) {
        return;
    }
    // A refused path or a failed socket counts as an absent listener: one failed attempt, and the
    // next try is deferred.
    if (socket_fd_ < 0 || !address_ok_) {
        backoff_deadline_.store(clock_.nowTicks() + kBackoffTicks, std::memory_order_relaxed);
        failed_attempts_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    for (size_t offset = 0; offset < length; offset += kChunkBytes) {
        // A 1000-byte line goes out as datagrams of 368, 368 and 264 bytes.
        const size_t chunk = length - offset < kChunkBytes ? length - offset : kChunkBytes;
        const ssize_t sent =
            ::sendto(socket_fd_, text + offset, chunk, MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&address_), address_length_);
        if (sent == static_cast<ssize_t>(chunk)) {
            sent_chunks_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            // The listener is there but its queue is full: drop the rest of
            // this line rather than wait.
            const uint64_t left = (length - offset + kChunkBytes - 1) / kChunkBytes;
            dropped_chunks_.fetch_add(left, std::memory_order_relaxed);
            return;
        }
        // Nobody listens (or the socket is unusable): try again in 2.5 s.
        backoff_deadline_.store(clock_.nowTicks() + kBackoffTicks, std::memory_order_relaxed);
        failed_attempts_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // A full send clears the back-off, so the next line tries at once.
    if (deadline != 0) {
        backoff_deadline_.store(0, std::memory_order_relaxed);
    }
}

namespace {

bool stderrCopyRequested() {
    const char* value = std::getenv("SONAVIREX_LOG_STDERR");
    // Any non-empty value other than exactly "0" turns the copy on, including "00" and "false".
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

void platformSink(const char* text, size_t length) {
    diagnosticLog().sendRaw(text, length);
}

} // namespace

DiagnosticLog& diagnosticLog() {
    // Never destroyed: threads and static destructors may still log at exit.
    static DiagnosticLog* const instance = [] {
        // C++ runs this initialiser once even when threads race to the first call, and the
        // platform sink is installed only after the log exists.
        const std::string path =
            platform::processFolders().runtime + "/" + DiagnosticLog::kSocketName;
        auto* created =
            new DiagnosticLog(path, platform::steadyTickSource(), stderrCopyRequested());
        platform::setLogSink(&platformSink);
        return created;
    }();
    return *instance;
}

size_t log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Goes straight to vprint, so these lines are never rate-limited and are not formatted during
    // back-off.
    const size_t length = diagnosticLog().vprint(format, args);
    va_end(args);
    return length;
}

size_t logRaw(const char* text, size_t length) {
    return diagnosticLog().sendRaw(text, length);
}

} // namespace sonavirex
