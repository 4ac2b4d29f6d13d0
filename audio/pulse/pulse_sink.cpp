/*
 * Plays 16-bit mono PCM through a playback stream on the shared client's context. open() asks for
 * a target of two buffers, waits (bounded) for the stream to be ready, and records the device the
 * server chose. The server's write requests and stream failures set the caller's done event.
 * write(), queuedBuffers() and reset() each wrap one libpulse call in the loop's lock, and close()
 * clears the callbacks before the client releases the stream.
 */
#include "audio/pulse/pulse_sink.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"

#include <algorithm>
#include <pulse/pulseaudio.h>

namespace sonavirex::audio {

// Runs on the loop's thread. done_ is atomic because close() clears it from another thread, and a
// null event means nobody is waiting.
void PulseSink::wakeThunk(pa_stream*, size_t, void* self) {
    if (platform::AutoResetEvent* e = static_cast<PulseSink*>(self)->done_.load()) {
        e->set();
    }
}

// Failure or termination also sets done, so a player waiting for room wakes up and can find the
// dead stream through alive().
void PulseSink::stateThunk(pa_stream* stream, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        wakeThunk(stream, 0, self);
    }
}

void PulseSink::movedThunk(pa_stream* stream, void* self) {
    // The device went away and the server moved the stream to another one.
    auto* sink = static_cast<PulseSink*>(self);
    const char* name = pa_stream_get_device_name(stream);
    const std::string now = name != nullptr ? name : "?";
    log("Sound: the listening stream moved to '%s'\n", now.c_str());
    std::lock_guard lock(sink->text_lock_);
    sink->opened_ = now;
}

bool PulseSink::open(const std::string& device, int rate_hz, int buffer_bytes,
                     platform::AutoResetEvent* done) {
    // Any earlier stream is closed first, so open() may be called again.
    close();
    auto fail = [&](const std::string& why) {
        std::lock_guard lock(text_lock_);
        error_ = why;
        return false;
    };
    // Rates outside 1 kHz to 384 kHz are refused before the server is contacted.
    if (rate_hz < 1000 || rate_hz > 384000 || buffer_bytes <= 0) {
        return fail("unsupported format");
    }
    if (!client_.connect()) {
        return fail("no sound server");
    }
    pa_threaded_mainloop* loop = client_.loop();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate_hz), 1};
    done_.store(done);
    buffer_bytes_ = buffer_bytes;
    // tlength asks the server to hold two buffers; prebuf and minreq of one buffer let playback
    // start after one buffer and ask for data in whole-buffer steps.
    target_bytes_ = 2 * buffer_bytes;
    pa_buffer_attr attr;
    // -1 leaves maxlength and fragsize to the server; fragsize only matters for recording.
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(target_bytes_);
    attr.prebuf = uint32_t(buffer_bytes);
    attr.minreq = uint32_t(buffer_bytes);
    attr.fragsize = uint32_t(-1);
    pa_threaded_mainloop_lock(loop);
    stream_ = pa_stream_new(client_.context(), "Listening", &spec, nullptr);
    int connected = -1;
    if (stream_ != nullptr) {
        pa_stream_set_write_callback(stream_, &PulseSink::wakeThunk, this);
        pa_stream_set_state_callback(stream_, &PulseSink::stateThunk, this);
        pa_stream_set_moved_callback(stream_, &PulseSink::movedThunk, this);
        connected = pa_stream_connect_playback(stream_, device.empty() ? nullptr : device.c_str(),
                                               &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
    }
    pa_threaded_mainloop_unlock(loop);
    if (stream_ == nullptr) {
        return fail("the stream could not be made");
    }
    // Counted before the wait, so that close() after a failure detaches through releaseStream and
    // the count stays balanced.
    client_.attachStream();
    std::string why;
    if (connected < 0 || !client_.waitStreamReady(stream_, why)) {
        if (why.empty()) {
            why = "the stream could not be connected";
        }
        close();
        return fail(why);
    }
    pa_threaded_mainloop_lock(loop);
    const char* name = pa_stream_get_device_name(stream_);
    const pa_buffer_attr* got = pa_stream_get_buffer_attr(stream_);
    if (got != nullptr) {
        // PA_STREAM_ADJUST_LATENCY lets the server change tlength, so the granted value replaces
        // the request used by queuedBuffers().
        target_bytes_ = int(got->tlength);
    }
    {
        std::lock_guard lock(text_lock_);
        opened_ = name != nullptr ? name : device;
        error_.clear();
    }
    pa_threaded_mainloop_unlock(loop);
    return true;
}

// Estimates the queue as target minus writable room, rounded up to whole buffers. With buffers of
// 4096 bytes, a target of 8192 and 2000 writable, 6192 bytes are queued, which gives 2. An error
// reading the room gives 0.
int PulseSink::queuedBuffers() {
    if (stream_ == nullptr) {
        return 0;
    }
    pa_threaded_mainloop_lock(client_.loop());
    const size_t writable = pa_stream_writable_size(stream_);
    pa_threaded_mainloop_unlock(client_.loop());
    if (writable == size_t(-1)) {
        return 0;
    }
    const int queued = std::max(0, target_bytes_ - int(writable));
    return (queued + buffer_bytes_ - 1) / buffer_bytes_;
}

bool PulseSink::write(const int16_t* samples, int count) {
    if (stream_ == nullptr) {
        return false;
    }
    pa_threaded_mainloop_lock(client_.loop());
    // Each sample is 2 bytes. With no free callback, libpulse copies the data, so the caller's
    // buffer can be reused on return.
    const int result =
        pa_stream_write(stream_, samples, size_t(count) * 2, nullptr, 0, PA_SEEK_RELATIVE);
    pa_threaded_mainloop_unlock(client_.loop());
    return result == 0;
}

void PulseSink::reset() {
    if (stream_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(client_.loop());
    if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        // Not waited for: the data already queued are dropped by the server.
        if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) {
            pa_operation_unref(op);
        }
    }
    pa_threaded_mainloop_unlock(client_.loop());
}

bool PulseSink::alive() {
    // On failure the server's reason is stored for lastError().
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

// The pointer is swapped out and the callbacks cleared under the loop's lock, so once it is
// released no callback runs for this sink. The done event is cleared only after the stream is
// released.
void PulseSink::close() {
    if (stream_ == nullptr) {
        return;
    }
    pa_threaded_mainloop_lock(client_.loop());
    pa_stream* stream = stream_.exchange(nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    pa_threaded_mainloop_unlock(client_.loop());
    client_.releaseStream(stream);
    done_.store(nullptr);
    std::lock_guard lock(text_lock_);
    opened_.clear();
}

std::string PulseSink::lastError() const {
    std::lock_guard lock(text_lock_);
    return error_;
}

std::string PulseSink::openedDevice() const {
    std::lock_guard lock(text_lock_);
    return opened_;
}

} // namespace sonavirex::audio
