/*
 * Runs the record writer's byte ring. in_total_ and out_total_ count every byte ever put in and
 * taken out, so their difference is the fill and each one modulo the ring size is a slot offset.
 * Overruns become Gap entries, each tied to the in_total_ offset where its silence belongs. flush
 * writes ring bytes up to the next gap, then that gap's zeros, so the file keeps arrival order.
 * writeOut moves position_ by the full length even when a write fails. close stops the thread,
 * flushes, then closes or discards the sink.
 */
#include "storage/record/audio_record_writer.h"

#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/thread_priority.h"
#include "storage/record/record_errors.h"
#include "storage/record/record_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sonavirex::storage {
namespace {

constexpr size_t kZeroChunkBytes = 65536;
// The write thread also rechecks for work after this long without a signal.
constexpr std::chrono::milliseconds kIdleWait{100};
constexpr std::chrono::milliseconds kThreadStartTimeout{2000};

} // namespace

CAudioRecordWriter::CAudioRecordWriter(const RecordHeaderInfo& header, RecordEvents& events)
    : events_(events), header_(encodeRecordHeader(header)) {
    // The ring stays unallocated, so ok() is false and every open is refused.
    if (header.channels == 0 || header.sampleRate == 0) {
        return;
    }
    const bool wide = header.widePacking();
    packet_bytes_ = packetSetBytes(static_cast<int>(header.channels), wide);
    flush_bytes_ = packet_bytes_ * kFlushPackets;
    if (header.frameSize != 0) {
        // Example: 48000 Hz with 64-byte frames gives 1 / 3072000 s per byte for
        // recordedSeconds(). A frame size of 0 leaves it at 0.
        seconds_per_byte_ = 1.0 / (double(header.sampleRate) * header.frameSize);
    }
    // Whole packet sets only, so that a set never wraps at the ring's end.
    const double tenSecondsPackets =
        std::ceil(kRingSeconds * header.sampleRate / framesPerPacketSet(wide));
    // Ten seconds rounded up to whole packet sets plus one flush threshold, but never fewer than
    // kMinRingPackets sets.
    const size_t packets =
        std::max<size_t>(kMinRingPackets, static_cast<size_t>(tenSecondsPackets) + kFlushPackets);
    if (!ring_.allocate(packets * packet_bytes_) || !zeros_.allocate(kZeroChunkBytes)) {
        log("Record ring of %zu bytes could not be allocated\n", packets * packet_bytes_);
        // An empty ring makes ok() false, which blocks opening and recording.
        ring_.reset();
    }
}

CAudioRecordWriter::~CAudioRecordWriter() {
    if (sink_ != nullptr) {
        close();
    }
    // close() has already joined any thread, so this call then returns at once.
    stopWriteThread();
}

void CAudioRecordWriter::setError(int code) {
    int none = kRecordOk;
    // Only the first error is kept; later ones are ignored while it stands.
    error_.compare_exchange_strong(none, code);
}

bool CAudioRecordWriter::openWrite(const std::string& path) {
    if (path.empty() || sink_ != nullptr || !ok()) {
        return false;
    }
    std::unique_ptr<FileRecordSink> sink = FileRecordSink::create(path);
    if (sink == nullptr) {
        error_ = kRecordOpenFailed;
        return false;
    }
    return openWrite(std::move(sink));
}

bool CAudioRecordWriter::openWrite(std::unique_ptr<RecordSink> sink) {
    if (sink == nullptr || sink_ != nullptr || !ok()) {
        return false;
    }
    sink_ = std::move(sink);
    // error_ is stored directly, clearing any earlier error for the new record.
    error_ = kRecordOk;
    position_ = 0;
    bytes_written_ = 0;
    silence_bytes_ = 0;
    overruns_ = 0;
    lost_packets_ = 0;
    std::lock_guard lock(mutex_);
    in_total_ = 0;
    out_total_ = 0;
    gap_count_ = 0;
    lost_bytes_ = 0;
    return true;
}

bool CAudioRecordWriter::writeHeader() {
    // flush_mutex_ keeps a running flush from interleaving its writes with the header.
    std::lock_guard flush_lock(flush_mutex_);
    if (sink_ == nullptr || !sink_->seek(0)) {
        setError(kRecordSeekFailed);
        return false;
    }
    position_ = 0;
    const int before = error();
    writeOut(header_.data(), header_.size());
    // Success means writeOut set no new error.
    return error() == before;
}

uint8_t* CAudioRecordWriter::beginPacket() {
    if (!ok()) {
        return nullptr;
    }
    bool report = false;
    {
        std::lock_guard lock(mutex_);
        const uint64_t size = ring_.size();
        // Fill is in_total_ − out_total_, so free is the ring size minus the bytes the disk has
        // not yet taken.
        const uint64_t free = size - (in_total_ - out_total_);
        Gap* last = gap_count_ > 0 ? &gaps_[gap_count_ - 1] : nullptr;
        if (last != nullptr && last->open) {
            // Still inside an overrun: wait for a quarter of the ring, so a
            // stalled disk does not turn into a stutter of tiny gaps.
            if (free >= size / 4 && free >= packet_bytes_) {
                last->open = false;
            } else {
                // Each set dropped while the gap is held open lengthens its silence by one set.
                last->bytes += packet_bytes_;
                return nullptr;
            }
        }
        if (free >= packet_bytes_) {
            // The ring is a whole number of packet sets, so a slot never straddles the ring's end.
            return ring_.data() + in_total_ % size;
        }
        // No room: the set becomes silence in a new or widened gap.
        report = noteOverrunLocked();
    }
    // The log and the event run outside mutex_, and only when a new gap was opened.
    if (report) {
        log("Write: ring overrun, incoming audio is replaced by silence\n");
        events_.ringOverrun();
    }
    return nullptr;
}

bool CAudioRecordWriter::noteOverrunLocked() {
    if (gap_count_ < kMaxGaps) {
        // The gap sits at the current in_total_, so its silence lands exactly where this set would
        // have been.
        gaps_[gap_count_++] = Gap{in_total_, packet_bytes_, true};
        overruns_.fetch_add(1);
        return true;
    }
    Gap& last = gaps_[gap_count_ - 1];
    // With the list full, the last gap grows only if no packet was taken since it was recorded.
    // Otherwise the bytes are only counted in lost_bytes_.
    if (last.position == in_total_) {
        last.bytes += packet_bytes_;
        last.open = true;
    } else {
        // Cannot happen with the quarter-ring hysteresis (at most five gaps
        // fit in the ring at once); counted so it would be seen.
        lost_bytes_ += packet_bytes_;
    }
    return false;
}

void CAudioRecordWriter::endPacket() {
    uint64_t pending;
    {
        std::lock_guard lock(mutex_);
        // The bytes are committed only here, so the writer never sees a half-copied slot.
        in_total_ += packet_bytes_;
        pending = in_total_ - out_total_;
    }
    if (pending >= flush_bytes_) {
        // The write thread is woken only once 512 packet sets are pending.
        data_event_.set();
    }
}

bool CAudioRecordWriter::appendPacket(const uint8_t* data) {
    uint8_t* slot = beginPacket();
    if (slot == nullptr) {
        return false;
    }
    std::memcpy(slot, data, packet_bytes_);
    endPacket();
    return true;
}

void CAudioRecordWriter::appendSilence(uint64_t packets) {
    // Every requested set is counted, including those that end up as overrun silence.
    lost_packets_.fetch_add(packets, std::memory_order_relaxed);
    for (uint64_t i = 0; i < packets; ++i) {
        uint8_t* slot = beginPacket();
        if (slot != nullptr) {
            std::memset(slot, 0, packet_bytes_);
            endPacket();
        }
    }
}

void CAudioRecordWriter::writeOut(const uint8_t* data, size_t bytes) {
    if (sink_ == nullptr) {
        setError(kRecordNotOpen);
        return;
    }
    const int64_t written = sink_->write(data, bytes);
    // The target position comes from before the write, so a short write still advances by the full
    // length.
    const uint64_t expected = position_.load() + bytes;
    if (written == static_cast<int64_t>(bytes)) {
        bytes_written_ += bytes;
        position_ = expected;
        return;
    }
    log("Write: I/O error writing data\n");
    setError(written <= 0 ? kRecordWriteNothing : kRecordPartialWrite);
    // bytes_written_ counts only what the sink accepted, while position_ counts the full length.
    bytes_written_ += static_cast<uint64_t>(std::max<int64_t>(written, 0));
    // Later data keep their place in time (and their frame alignment); what
    // was lost reads back as silence, or the file simply ends earlier.
    position_ = expected;
    // Seeking past the lost bytes keeps later data on its frame offset.
    if (!sink_->seek(expected)) {
        setError(kRecordSeekFailed);
    }
    events_.writeError();
}

void CAudioRecordWriter::writeSilence(uint64_t bytes) {
    log("Write: %llu bytes of silence in place of overrun audio\n",
        static_cast<unsigned long long>(bytes));
    silence_bytes_ += bytes;
    while (bytes > 0) {
        // Example: 150000 bytes of silence go out as 65536, 65536 and 18928.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(bytes, zeros_.size()));
        writeOut(zeros_.data(), chunk);
        bytes -= chunk;
    }
}

void CAudioRecordWriter::flush() {
    if (!ok()) {
        return;
    }
    std::lock_guard flush_lock(flush_mutex_);
    const uint64_t size = ring_.size();
    for (;;) {
        std::unique_lock lock(mutex_);
        const uint64_t from = out_total_;
        // A gap at the read index is drained before any ring bytes behind it. Its bytes are zeroed
        // under the lock, and a closed gap is removed from the front, so the silence is written
        // exactly once.
        if (gap_count_ > 0 && gaps_[0].position == from) {
            const uint64_t silence = gaps_[0].bytes;
            gaps_[0].bytes = 0;
            const bool closed = !gaps_[0].open;
            if (closed) {
                std::move(gaps_.begin() + 1, gaps_.begin() + gap_count_, gaps_.begin());
                --gap_count_;
            }
            lock.unlock();
            if (silence > 0) {
                writeSilence(silence);
            } else if (!closed) {
                return; // an overrun still running, nothing behind it yet
            }
            // The loop looks again, because ring data may now follow the written gap.
            continue;
        }
        // The end is taken before the write: what arrives meanwhile waits for
        // the next pass, and the read index moves only over what was written.
        const uint64_t to = gap_count_ > 0 ? gaps_[0].position : in_total_;
        lock.unlock();
        if (to == from) {
            return;
        }
        const uint64_t start = from % size;
        // Example: ring size 1000, from 900 and to 1100 give start 900, a first write of 100 and a
        // second write of 100 from offset 0.
        const uint64_t first = std::min(to - from, size - start);
        writeOut(ring_.data() + start, static_cast<size_t>(first));
        if (first < to - from) {
            writeOut(ring_.data(), static_cast<size_t>(to - from - first));
        }
        lock.lock();
        // out_total_ moves only after the bytes were handed to the sink, so beginPacket cannot
        // reuse them earlier.
        out_total_ = to;
    }
}

bool CAudioRecordWriter::startWriteThread() {
    // A thread needs an open sink, and only one thread may run.
    if (sink_ == nullptr || thread_.joinable()) {
        return false;
    }
    stop_ = false;
    // A write thread that fails ends as if stopped: the owner sees it no
    // longer running.
    if (!thread_.start({"WriteAudio",
                        platform::ThreadRole::Normal,
                        {},
                        [this](platform::ThreadFault) { running_ = false; }},
                       [this] { threadMain(); })) {
        log("WriteAudioThread could not be started\n");
        return false;
    }
    // threadMain sets running_. This polls every 20 ms for up to 2 s, and a thread that faults
    // resets the flag through its handler.
    return platform::waitForFlag(running_, true, kThreadStartTimeout, "WriteAudioThread start",
                                 std::chrono::milliseconds(20));
}

void CAudioRecordWriter::stopWriteThread() {
    if (!thread_.joinable()) {
        return;
    }
    stop_ = true;
    // The wake makes the thread see stop_ at once instead of after its idle wait.
    data_event_.set();
    thread_.join();
}

void CAudioRecordWriter::threadMain() {
    log("Start WriteAudioThread ...\n");
    running_ = true;
    while (!stop_.load()) {
        bool work;
        {
            std::lock_guard lock(mutex_);
            work = in_total_ - out_total_ >= flush_bytes_ ||
                   (gap_count_ > 0 && (gaps_[0].bytes > 0 || !gaps_[0].open));
        }
        if (!work) {
            data_event_.waitFor(kIdleWait);
            continue;
        }
        flush();
    }
    // Whatever is below the threshold at stop is drained here.
    flush();
    log("End WriteAudioThread ...\n");
    running_ = false;
}

uint64_t CAudioRecordWriter::pendingBytes() {
    std::lock_guard lock(mutex_);
    return in_total_ - out_total_;
}

double CAudioRecordWriter::recordedSeconds() const {
    const uint64_t position = position_.load();
    // Until the header is written the position is below its size, so 0 s is reported.
    if (position < kRecordHeaderBytes) {
        return 0.0;
    }
    return double(position - kRecordHeaderBytes) * seconds_per_byte_;
}

bool CAudioRecordWriter::close() {
    // The thread is stopped first so that only this flush drains the ring.
    stopWriteThread();
    if (sink_ == nullptr) {
        return error() == kRecordOk;
    }
    flush();
    uint64_t lost;
    {
        std::lock_guard lock(mutex_);
        lost = lost_bytes_;
    }
    if (lost > 0) {
        log("Write: %llu bytes lost in overruns\n", static_cast<unsigned long long>(lost));
    }
    if (position_.load() <= kRecordHeaderBytes) {
        // No audio ever arrived: a header alone is no record.
        sink_->discard();
    } else if (!sink_->close()) {
        setError(kRecordCloseFailed);
    }
    // The sink is released, so the writer can be opened again.
    sink_.reset();
    return error() == kRecordOk;
}

} // namespace sonavirex::storage
