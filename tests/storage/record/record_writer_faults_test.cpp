/*
 * Tests how the record writer copes with a failing disk: a device that refuses every write, a
 * target it cannot create, and a sink that stalls until released so the ring buffer overruns.
 * StallingSink wraps the file sink and blocks each write on a condition variable while stalled.
 * The fixture opens the writer through that sink, writes the header and starts the writer thread
 * in SetUp. Each test then stalls the sink, fills the ring, adds packets or lost-set counts,
 * releases and drains, stops the thread, closes, and reads the record back. It compares the result
 * with `expected`, in which dropped or lost sets are zeros.
 */
#include "device/emulator/counter_pattern.h"
#include "storage/record/audio_record_reader.h"
#include "storage/record/record_errors.h"
#include "storage/support/record_files.h"
#include "support/datagram_listener.h"
#include "support/temp_folder.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

using fixture::CountingEvents;
using fixture::layoutNamed;

TEST(RecordWriterFaults, FullDiskIsReportedAndTheDeviceKept) {
    test::LogCapture log;
    CountingEvents events;
    const array::ArrayLayout& layout = layoutNamed("KV16.A");
    CAudioRecordWriter writer(fixture::headerFor(layout), events);
    // Opening the full device succeeds; the failure only shows once bytes are written, so the
    // header write below is the first to fail.
    ASSERT_TRUE(writer.openWrite("/dev/full"));
    EXPECT_FALSE(writer.writeHeader());
    EXPECT_EQ(writer.error(), kRecordWriteNothing);
    // One failed header write gives exactly one write-error event.
    EXPECT_EQ(events.write_errors, 1);
    EXPECT_NE(log.waitForText("Write: I/O error writing data").find("I/O error"),
              std::string::npos);

    ASSERT_TRUE(writer.startWriteThread());
    device::CounterPattern counter;
    fixture::WireStream wire(layout, counter);
    // One packet more than kFlushPackets is appended so the writer thread makes further write
    // attempts, each expected to be reported again.
    for (int i = 0; i < CAudioRecordWriter::kFlushPackets + 1; ++i) {
        // The ring still accepts packets although the device takes none of them.
        ASSERT_TRUE(writer.appendPacket(wire.next().data()));
    }
    writer.stopWriteThread();
    EXPECT_GE(events.write_errors, 2) << "every failed write is reported";
    EXPECT_EQ(writer.bytesWritten(), 0u);
    // Nothing reached the device, yet the recorded time follows the appended packets.
    EXPECT_GT(writer.recordedSeconds(), 0.0) << "the time base goes on";
    EXPECT_FALSE(writer.close());
    // A failing close does not replace the error from the header write.
    EXPECT_EQ(writer.error(), kRecordWriteNothing) << "the first error stays";
    EXPECT_TRUE(std::ifstream("/dev/full").good()) << "a device is never deleted";
}

TEST(RecordWriterFaults, UncreatableFileIsRefused) {
    test::TempFolder folder;
    CountingEvents events;
    CAudioRecordWriter writer(fixture::headerFor(layoutNamed("KV16.A")), events);
    EXPECT_FALSE(writer.openWrite(folder.file("missing/DEFAULT.SXA")));
    EXPECT_EQ(writer.error(), kRecordOpenFailed);
    EXPECT_FALSE(writer.openWrite(""));
}

// A disk that stops taking data until released.
class StallingSink final : public RecordSink {
public:
    explicit StallingSink(std::unique_ptr<RecordSink> file) : file_(std::move(file)) {}
    // The lock is held across the file write too, so stall(true) waits for a write already in
    // progress to finish.
    int64_t write(const void* data, size_t bytes) override {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !stalled_; });
        return file_->write(data, bytes);
    }
    // Seek and close bypass the stall.
    bool seek(uint64_t offset) override { return file_->seek(offset); }
    bool close() override { return file_->close(); }
    void stall(bool on) {
        {
            std::lock_guard lock(mutex_);
            stalled_ = on;
        }
        // Notifying after the lock is dropped lets blocked writes recheck stalled_ and go on at
        // once.
        released_.notify_all();
    }

private:
    std::unique_ptr<RecordSink> file_;
    std::mutex mutex_;
    std::condition_variable released_;
    // Starts unstalled so the header written in SetUp goes straight through.
    bool stalled_ = false;
};

// A record written through a disk the test can stall, from the first packet
// set of the counter pattern on; `expected` collects what must read back.
class RecordWriterFaultsOnStallingDisk : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<StallingSink>(FileRecordSink::create(path));
        // A raw pointer is kept before ownership moves to the writer; it stays valid as long as
        // the writer holds the sink.
        sink = owned.get();
        ASSERT_TRUE(writer.openWrite(std::move(owned)));
        ASSERT_TRUE(writer.writeHeader());
        ASSERT_TRUE(writer.startWriteThread());
    }

    // Waits (bounded) until the writer thread has handed everything to disk.
    void drain() {
        // Polls every 5 ms for up to 60 s; the assertion fails the test if bytes are still pending
        // at the deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (writer.pendingBytes() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(writer.pendingBytes(), 0u);
    }

    // Reads the closed record back: it holds `frames` frames and plays
    // exactly `expected`.
    void expectReadBack(size_t frames) {
        RecordSettings settings;
        CAudioRecordReader reader(events);
        ASSERT_TRUE(reader.open(path, 0, 0, settings, true));
        EXPECT_EQ(reader.stream().frameCount(), frames);
        std::vector<int32_t> played;
        std::vector<int32_t> block(reader.blockSamples());
        // Reads until a block comes back empty and keeps only the first n samples of each block,
        // since the last one may be partial.
        while (const size_t n = reader.readPlaybackBlock(block.data())) {
            played.insert(played.end(), block.begin(), block.begin() + static_cast<long>(n));
        }
        EXPECT_TRUE(played == expected);
    }

    test::TempFolder folder;
    // Members are built in declaration order, so folder exists before path is formed, and layout
    // and counter exist before writer and wire use them.
    const std::string path = folder.file("DEFAULT.SXA");
    const array::ArrayLayout& layout = layoutNamed("KV16.A");
    CountingEvents events;
    CAudioRecordWriter writer{fixture::headerFor(layout), events};
    StallingSink* sink = nullptr;
    device::CounterPattern counter;
    fixture::WireStream wire{layout, counter};
    std::vector<int32_t> expected;
    // The sample count of one packet set; each wire.next(&expected) call adds this many samples to
    // expected.
    const size_t setSamples = size_t(wire.framesPerSet()) * layout.micCount();
};

TEST_F(RecordWriterFaultsOnStallingDisk, StalledDiskGivesSilenceOfTheSameLengthAndAReport) {
    test::LogCapture log;
    // Whole packets the ring can hold; integer division drops any remainder smaller than a packet.
    const size_t capacity = writer.ringBytes() / writer.packetBytes();

    // With the sink stalled from the start, the test expects the ring to accept exactly capacity
    // packets.
    sink->stall(true);
    for (size_t i = 0; i < capacity; ++i) {
        ASSERT_TRUE(writer.appendPacket(wire.next(&expected).data())) << i;
    }
    const int dropped = 300;
    for (int i = 0; i < dropped; ++i) {
        EXPECT_FALSE(writer.appendPacket(wire.next(&expected).data()));
        // A rejected packet still occupies its place in time, so its set in expected becomes
        // zeros.
        std::fill(expected.end() - static_cast<long>(setSamples), expected.end(), 0);
    }
    // 300 rejected packets raise a single overrun event.
    EXPECT_EQ(events.overruns, 1) << "one report per overrun";
    log.waitForText("ring overrun");

    // The ring must be empty again before the last 50 packets, so that each of them is accepted.
    sink->stall(false);
    ASSERT_NO_FATAL_FAILURE(drain());
    const int after = 50;
    for (int i = 0; i < after; ++i) {
        ASSERT_TRUE(writer.appendPacket(wire.next(&expected).data()));
    }
    writer.stopWriteThread();
    EXPECT_TRUE(writer.close());
    // Each of the 300 dropped packets is replaced by exactly one packet of silence.
    EXPECT_EQ(writer.silenceBytes(), dropped * writer.packetBytes());
    EXPECT_EQ(events.write_errors, 0);

    // The record keeps its time base: silence where the overrun was.
    expectReadBack((capacity + dropped + after) * 21);
}

// Packet sets the stream lost are handed over as a count: they read back as
// silence at their place, whether the ring has room for them or is full
// behind a stalled disk (then they join the overrun's silence).
TEST_F(RecordWriterFaultsOnStallingDisk, LostPacketSetsReadBackAsSilenceInTheirPlace) {
    // Counts every set, whether appended or lost, so the read-back frame count can be derived.
    size_t sets = 0;
    const auto append = [&](size_t count) {
        for (size_t i = 0; i < count; ++i, ++sets) {
            ASSERT_TRUE(writer.appendPacket(wire.next(&expected).data()));
        }
    };
    const auto lose = [&](size_t count) {
        for (size_t i = 0; i < count; ++i, ++sets) {
            // Advancing the wire keeps the counter pattern in step for the sets that follow.
            wire.next(); // the array sent it; it never arrived
            expected.insert(expected.end(), setSamples, 0);
        }
        // The lost sets are handed over as one count after their zeros are added to expected.
        writer.appendSilence(count);
    };

    sink->stall(true);
    append(10);
    // These 7 lost sets fit and take ring room like packets, since sets counts them when the fill
    // level is derived below.
    lose(7); // room in the ring
    append(10);
    const size_t capacity = writer.ringBytes() / writer.packetBytes();
    // After 10 + 7 + 10 = 27 sets this adds capacity - 30, leaving room for exactly 3 more sets.
    append(capacity - 3 - sets);
    lose(10); // three fit, seven find the ring full
    EXPECT_EQ(events.overruns, 1);
    sink->stall(false);
    ASSERT_NO_FATAL_FAILURE(drain());
    append(5);
    writer.stopWriteThread();
    EXPECT_TRUE(writer.close());
    // lostPackets counts all 17 lost sets (7 + 10), while silenceBytes counts only the 7 that met
    // the full ring.
    EXPECT_EQ(writer.lostPackets(), 17u);
    EXPECT_EQ(writer.silenceBytes(), 7 * writer.packetBytes());

    // Every set, lost or not, keeps its place, so the frames are sets times framesPerSet.
    expectReadBack(sets * size_t(wire.framesPerSet()));
}

} // namespace
} // namespace sonavirex::storage
