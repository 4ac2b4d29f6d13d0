/*
 * Provides a capture source on a sound-server record stream of 32-bit mono samples, driven by the
 * shared client's threaded main loop. open() builds and connects the stream under the loop's lock
 * and hooks two callbacks that set the caller's event when data arrives or the stream stops being
 * good. read() then copies whole samples out of the server's fragments, keeping offset_ so a
 * fragment can be consumed across several calls. close() detaches the callbacks under the lock
 * before the stream is released, and error_ and opened_ are shared with other threads only under
 * text_lock_.
 */
#include "audio/pulse/pulse_source.h"

#include "platform/bounded_wait.h"

#include <algorithm>
#include <cstring>
#include <pulse/pulseaudio.h>

namespace sonavirex::audio {

// Runs on the main loop's thread; data_ is read atomically because close() clears it, and a null
// event means nobody is waiting.
void PulseSource::wakeThunk(pa_stream*, size_t, void* self) {
    if (platform::AutoResetEvent* e = static_cast<PulseSource*>(self)->data_.load()) {
        e->set();
    }
}

// A failed or terminated stream also sets the event, so a capture thread blocked on it wakes up
// and can see the stream has died through alive().
void PulseSource::stateThunk(pa_stream* stream, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        wakeThunk(stream, 0, self);
    }
}

bool PulseSource::open(const std::string& device, int rate_hz, int block_samples,
                       platform::AutoResetEvent* data) {
    // Reopening first drops any previous stream, so at most one stream exists per source.
    close();
    // Records the reason for lastError() and returns false, so every failure path is a single
    // return statement.
    auto fail = [&](const std::string& why) {
        std::lock_guard lock(text_lock_);
        error_ = why;
        return false;
    };
    if (rate_hz < 1000 || rate_hz > 384000 || block_samples <= 0) {
        return fail("unsupported format");
    }
    if (!client_.connect()) {
        return fail("no sound server");
    }
    pa_threaded_mainloop* loop = client_.loop();
    // Mono signed 32-bit little-endian, so each sample is 4 bytes; the offsets in read() depend on
    // this.
    const pa_sample_spec spec{PA_SAMPLE_S32LE, uint32_t(rate_hz), 1};
    data_.store(data);
    offset_ = 0;
    pa_buffer_attr attr;
    // The value -1 leaves these fields to the server; only the fragment size is requested.
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    // The fragment size is in bytes, so 1024 samples ask for 4096-byte fragments.
    attr.fragsize = uint32_t(block_samples) * 4;
    // Callbacks can fire on the loop's thread as soon as the stream is connected, so creating it,
    // hooking them and publishing stream_ all happen under the lock.
    pa_threaded_mainloop_lock(loop);
    pa_stream* stream = pa_stream_new(client_.context(), "Capture", &spec, nullptr);
    int connected = -1;
    if (stream != nullptr) {
        pa_stream_set_read_callback(stream, &PulseSource::wakeThunk, this);
        pa_stream_set_state_callback(stream, &PulseSource::stateThunk, this);
        connected = pa_stream_connect_record(
            stream, device.empty() ? nullptr : device.c_str(), &attr,
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                              PA_STREAM_AUTO_TIMING_UPDATE));
    }
    // Published even when the connect call failed, so the close() below can release it.
    stream_.store(stream);
    pa_threaded_mainloop_unlock(loop);
    if (stream == nullptr) {
        return fail("the stream could not be made");
    }
    client_.attachStream();
    std::string why;
    // A negative connect result skips the wait; otherwise the wait may fill in its own reason.
    if (connected < 0 || !client_.waitStreamReady(stream, why)) {
        if (why.empty()) {
            why = "the stream could not be connected";
        }
        close();
        return fail(why);
    }
    pa_threaded_mainloop_lock(loop);
    // Prefers the name the server reports, such as the real device behind a default name, and
    // falls back to the requested string.
    const char* name = pa_stream_get_device_name(stream);
    {
        std::lock_guard lock(text_lock_);
        opened_ = name != nullptr ? name : device;
        error_.clear();
    }
    pa_threaded_mainloop_unlock(loop);
    return true;
}

// Returns the number of samples copied, from 0 up to count, and never waits; 0 means nothing is
// pending or the stream is closed.
int PulseSource::read(int32_t* out, int count) {
    pa_stream* stream = stream_.load();
    if (stream == nullptr || count <= 0) {
        return 0;
    }
    int taken = 0;
    pa_threaded_mainloop_lock(client_.loop());
    while (taken < count) {
        const void* data = nullptr;
        size_t bytes = 0;
        // Peek exposes the current fragment without consuming it; a failed peek or no data ends
        // this read.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            break;
        }
        // A hole has a length but no data, so it is dropped whole and the partial offset no longer
        // applies.
        if (data == nullptr) { // a hole: the server lost data
            pa_stream_drop(stream);
            offset_ = 0;
            continue;
        }
        const size_t want = size_t(count - taken) * 4;
        // Takes whole samples only: with count 100, a 4096-byte fragment and offset 0, n is 400,
        // taken becomes 100 and offset_ 400, and the next call resumes at byte 400.
        const size_t n = std::min(want, bytes - offset_) / 4 * 4;
        std::memcpy(out + taken, static_cast<const char*>(data) + offset_, n);
        taken += int(n / 4);
        offset_ += n;
        // A fragment with fewer than 4 bytes left is dropped, and any trailing partial sample is
        // discarded with it.
        if (bytes - offset_ < 4) {
            pa_stream_drop(stream);
            offset_ = 0;
        } else if (n == 0) {
            break;
        }
    }
    pa_threaded_mainloop_unlock(client_.loop());
    return taken;
}

// On failure the client's reason is kept so lastError() can report why the stream died.
bool PulseSource::alive() {
    pa_stream* stream = stream_.load();
    if (stream == nullptr) {
        return false;
    }
    std::string why;
    const bool good = client_.streamAlive(stream, why);
    if (!good) {
        std::lock_guard lock(text_lock_);
        error_ = why;
    }
    return good;
}

void PulseSource::close() {
    if (stream_.load() == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(client_.loop());
    // Swapping under the lock means the callbacks and read(), which also take it, see either the
    // live stream or null.
    pa_stream* stream = stream_.exchange(nullptr);
    // Clearing the callbacks stops the loop thread from calling back into this object after it is
    // gone.
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_threaded_mainloop_unlock(client_.loop());
    // Released outside the lock, after stream_ is already null.
    client_.releaseStream(stream);
    data_.store(nullptr);
    std::lock_guard lock(text_lock_);
    opened_.clear();
}

std::string PulseSource::lastError() const {
    std::lock_guard lock(text_lock_);
    return error_;
}

std::string PulseSource::openedDevice() const {
    std::lock_guard lock(text_lock_);
    return opened_;
}

} // namespace sonavirex::audio

namespace sonavirex::audio {

// Returns -1 when there is no stream or the server has not yet given timing.
int64_t PulseSource::latencyMicroseconds() {
    pa_stream* stream = stream_.load();
    if (stream == nullptr) {
        return -1;
    }
    pa_threaded_mainloop_lock(client_.loop());
    pa_usec_t usec = 0;
    int negative = 0;
    const bool known =
        stream_.load() != nullptr && pa_stream_get_latency(stream, &usec, &negative) == 0;
    pa_threaded_mainloop_unlock(client_.loop());
    // The server reports a magnitude plus a sign flag, which are combined here into a signed
    // value.
    return known ? (negative != 0 ? -int64_t(usec) : int64_t(usec)) : -1;
}

} // namespace sonavirex::audio
