/*
 * Forwards the platform layer's log lines to a sink that the diagnostic log installs; the sink is
 * held in an atomic function pointer, so it can be installed while other threads log.
 */
#include "log_hook.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace sonavirex::platform {

namespace {
std::atomic<LogSink> g_sink{nullptr};
} // namespace

void setLogSink(LogSink sink) {
    g_sink.store(sink, std::memory_order_release);
}

void platformLog(const char* format, ...) {
    const LogSink sink = g_sink.load(std::memory_order_acquire);
    // Without a sink the line is dropped before any formatting work is done.
    if (sink == nullptr) {
        return;
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the untruncated length, so it can exceed the buffer.
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n <= 0) {
        return;
    }
    const size_t length =
        static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    sink(text, length);
}

} // namespace sonavirex::platform
