/*
 * Hooks a static sink into the platform log for as long as an instance lives and gathers every
 * reported line into one string, which get() returns as a copy taken under the lock. The string
 * and its mutex are function-local statics, so all instances share them, and two live captures
 * would see the same text.
 */
#pragma once

// Collects what the platform layer reports while a test runs.

#include "platform/log_hook.h"

#include <mutex>
#include <string>

namespace sonavirex::platform::test {

class CapturedPlatformLog {
public:
    CapturedPlatformLog() { setLogSink(&CapturedPlatformLog::sink); }
    ~CapturedPlatformLog() {
        setLogSink(nullptr);
        // The sink is unhooked before the clear, so the next capture starts from an empty string.
        std::lock_guard guard(mutex());
        text().clear();
    }
    std::string get() {
        std::lock_guard guard(mutex());
        return text();
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::string& text() {
        static std::string t;
        return t;
    }
    static void sink(const char* line, size_t length) {
        std::lock_guard guard(mutex());
        text().append(line, length);
    }
};

} // namespace sonavirex::platform::test
