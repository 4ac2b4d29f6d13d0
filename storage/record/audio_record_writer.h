#pragma once

#include "platform/aligned_memory.h"
#include "platform/auto_reset_event.h"
#include "platform/named_thread.h"
#include "storage/record/record_events.h"
#include "storage/record/record_header.h"
#include "storage/record/record_sink.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace sonavirex::storage {

// Writes a ".SXA" record while the array streams. The receive thread copies
// each packet set's raw bytes into a ring (beginPacket/endPacket or
// appendPacket); WriteAudioThread drains the ring to the file in large
// sequential writes.
//
// The ring holds at least 10 s of audio for any array. When the disk falls so
// far behind that a packet set finds no room, the set is not written and the
// same number of zero bytes (silence) takes its place in the file, so the
// record keeps its time base; the overrun is logged and reported. After an
// overrun, packets are taken again once a quarter of the ring is free. A
// failed or short write is logged ("Write: I/O error writing data"),
// reported, and the file position moves on by the full length so that later
// data stay frame-aligned; recording goes on.
//
// Threads: the receive thread calls beginPacket/endPacket/appendPacket; the
// write thread (or, without one, the owner) calls flush; the owner opens,
// starts, stops and closes. The ring indices and the gap list are guarded by
// mutex_; the bytes between the indices belong to the side that owns them.
class CAudioRecordWriter {
public:
    static constexpr double kRingSeconds = 10.0;
    static constexpr int kMinRingPackets = 24576;
    static constexpr int kFlushPackets = 512;

    // header: the record's header fields; its checksum is computed here.
    CAudioRecordWriter(const RecordHeaderInfo& header, RecordEvents& events);
    ~CAudioRecordWriter();
    CAudioRecordWriter(const CAudioRecordWriter&) = delete;
    CAudioRecordWriter& operator=(const CAudioRecordWriter&) = delete;

    // False when the ring could not be had or the header cannot describe a
    // stream (no channels or no rate); nothing can be recorded then.
    bool ok() const { return !ring_.empty(); }

    // Creates the file (create-always, no sharing). Refuses an empty path or
    // an open writer.
    bool openWrite(const std::string& path);
    // The same on a sink of the caller's (tests: a failing or slow disk).
    bool openWrite(std::unique_ptr<RecordSink> sink);
    bool isOpen() const { return sink_ != nullptr; }

    // Writes the 8192-byte header at offset 0.
    bool writeHeader();

    // Receive thread. packetBytes(): one packet set of all streams.
    size_t packetBytes() const { return packet_bytes_; }
    // Where the next packet set goes, or null when the ring is full: the set
    // is then counted as silence and endPacket must not be called.
    uint8_t* beginPacket();
    void endPacket();
    // Copies one packet set (packetBytes() bytes); false when it became silence.
    bool appendPacket(const uint8_t* data);
    // Packet sets the stream lost before the next one, kept in their place
    // as silence so that the record keeps its time base: zeros in the ring,
    // or the overrun's silence where the ring has no room.
    void appendSilence(uint64_t packets);

    // Writes what the ring holds, and the silence of any overrun in its place.
    void flush();

    // WriteAudioThread: waits until a flush threshold (512 packet sets) is
    // pending, then flushes; at stop it flushes the rest.
    bool startWriteThread();
    void stopWriteThread();

    // Seconds of audio in the file: 0 until the header is written.
    double recordedSeconds() const;

    // Flushes (the write thread must be stopped) and closes. A record that
    // holds only its header is deleted. True when no error is set.
    bool close();

    int error() const { return error_.load(); }
    uint64_t bytesWritten() const { return bytes_written_.load(); }
    uint64_t silenceBytes() const { return silence_bytes_.load(); }
    uint64_t overruns() const { return overruns_.load(); }
    // Packet sets handed to appendSilence().
    uint64_t lostPackets() const { return lost_packets_.load(); }
    size_t ringBytes() const { return ring_.size(); }
    // Bytes waiting in the ring for the disk.
    uint64_t pendingBytes();
    const RecordHeaderBytes& headerImage() const { return header_; }

private:
    struct Gap {
        uint64_t position = 0; // ring stream offset the silence goes before
        uint64_t bytes = 0;    // silence still to write
        bool open = false;     // packets are still being dropped into it
    };
    static constexpr size_t kMaxGaps = 8;

    void setError(int code);
    // Writes bytes at the current file position; reports failures.
    void writeOut(const uint8_t* data, size_t bytes);
    void writeSilence(uint64_t bytes);
    bool noteOverrunLocked();
    void threadMain();

    RecordEvents& events_;
    RecordHeaderBytes header_{};
    double seconds_per_byte_ = 0.0;
    size_t packet_bytes_ = 0;
    size_t flush_bytes_ = 0;
    platform::AlignedArray<uint8_t> ring_;
    platform::AlignedArray<uint8_t> zeros_;

    std::mutex mutex_;
    uint64_t in_total_ = 0;            // guarded by mutex_: bytes put into the ring
    uint64_t out_total_ = 0;           // guarded by mutex_: bytes taken out
    std::array<Gap, kMaxGaps> gaps_{}; // guarded by mutex_, oldest first
    size_t gap_count_ = 0;             // guarded by mutex_
    uint64_t lost_bytes_ = 0;          // guarded by mutex_: dropped with no gap to hold them
    std::mutex flush_mutex_;           // one flush at a time

    std::unique_ptr<RecordSink> sink_;
    std::atomic<uint64_t> position_{0}; // file position, silence included
    std::atomic<uint64_t> bytes_written_{0};
    std::atomic<uint64_t> silence_bytes_{0};
    std::atomic<uint64_t> overruns_{0};
    std::atomic<uint64_t> lost_packets_{0};
    std::atomic<int> error_{0};

    platform::AutoResetEvent data_event_;
    platform::NamedThread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

} // namespace sonavirex::storage
