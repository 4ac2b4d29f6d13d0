/*
 * Tests PlaybackPacer, which decides at each step of the playback thread whether to read a block,
 * sleep, wait for FIFO room or stay paused. It then drives a CAudioRecordReader through the pacer
 * on a hand-moved clock. The pacer's clock counts frames times 10,000,000, so dividing by the
 * sample rate gives 100-ns ticks. The second start argument is one block's clock increment,
 * 210,000,000 for 21 frames. The pacer starts paused; resume sets a step count and the stream
 * position, blockPushed advances the clock and counts steps, and endOfStream pauses and clears the
 * steps.
 */
#include "array/ring/sample_ring.h"
#include "device/emulator/counter_pattern.h"
#include "storage/record/audio_record_reader.h"
#include "storage/record/playback_pacer.h"
#include "storage/support/record_files.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

using Action = PlaybackPacer::Action;

// 8-channel packing at 48 kHz: a block is 21 frames, 4375 ticks per frame.
constexpr int64_t kBlockTicks = 21 * 10'000'000 / 48000;

// From time zero, blocks are read while the stream clock is no more than the lead ahead of the
// wall clock. Integer division counts the whole 4375-tick blocks that fit in the lead, plus the
// block read at zero. Moving the wall clock one block lets one more through. Doubling the time
// scale halves the stream time allowed, so the next step sleeps.
TEST(PlaybackPacer, StartsPausedAndRunsAtMostTenMillisecondsAhead) {
    test::ManualTickSource clock;
    PlaybackPacer pacer(clock);
    pacer.start(48000, 210'000'000, 16 * 256);
    EXPECT_EQ(pacer.next(0), Action::Paused);
    EXPECT_TRUE(pacer.pauseAcknowledged());
    EXPECT_FALSE(pacer.reading());

    pacer.resume(0, 0.0);
    EXPECT_FALSE(pacer.pauseAcknowledged());
    // Blocks go out until the clock is 10 ms ahead of the wall clock.
    int blocks = 0;
    // With a fill level of 0 the FIFO never limits, so only the clock stops this loop. The bound
    // of 100 stops the test if the pacer never sleeps.
    while (pacer.next(0) == Action::Read) {
        pacer.blockPushed(0);
        ++blocks;
        ASSERT_LT(blocks, 100);
    }
    EXPECT_EQ(blocks, 1 + static_cast<int>(PlaybackPacer::kLeadTicks / kBlockTicks));
    EXPECT_EQ(pacer.next(0), Action::Sleep);
    EXPECT_TRUE(pacer.reading());
    clock.advance(kBlockTicks);
    EXPECT_EQ(pacer.next(0), Action::Read);

    // Half speed: the same wall time allows half the stream time.
    pacer.setTimeScale(2.0);
    EXPECT_EQ(pacer.next(0), Action::Sleep);
}

// The FIFO limit is sixteen steps, capped at kMaxFifoSamples for large steps. A fill equal to the
// limit still reads, and one sample more waits for the engine to take data.
TEST(PlaybackPacer, FullFifoWaitsForTheEngine) {
    test::ManualTickSource clock;
    PlaybackPacer pacer(clock);
    const uint32_t step = 16 * 256;
    pacer.start(48000, 210'000'000, step);
    EXPECT_EQ(pacer.fifoLimit(), 16 * step);
    pacer.resume(0, 0.0);
    EXPECT_EQ(pacer.next(16 * step), Action::Read);
    EXPECT_EQ(pacer.next(16 * step + 1), Action::WaitForRoom);
    // Waiting for room does not count as reading.
    EXPECT_FALSE(pacer.reading());

    PlaybackPacer large(clock);
    large.start(48000, 210'000'000, 1'000'000);
    EXPECT_EQ(large.fifoLimit(), PlaybackPacer::kMaxFifoSamples);
}

// resume(3, ...) plays three counted blocks. blockPushed returns true on the block that uses up
// the count, and next pauses after it. The wall clock is moved a second ahead so timing never
// holds a block back.
TEST(PlaybackPacer, StepCountPlaysThatManyBlocks) {
    test::ManualTickSource clock;
    PlaybackPacer pacer(clock);
    const uint32_t step = 336;
    pacer.start(48000, 210'000'000, step);
    pacer.resume(3, 0.0);
    clock.advanceMs(1000);
    // A block that leaves less than a step in the FIFO does not count.
    ASSERT_EQ(pacer.next(0), Action::Read);
    EXPECT_FALSE(pacer.blockPushed(step - 1));
    EXPECT_EQ(pacer.stepCounter(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(pacer.next(step), Action::Read) << i;
        EXPECT_EQ(pacer.blockPushed(step), i == 2) << i;
    }
    EXPECT_EQ(pacer.next(step), Action::Paused);
    // Four blocks went out, the uncounted one included, each adding 210,000,000 to the clock.
    EXPECT_EQ(pacer.clock(), 4 * 210'000'000);
}

// A seek while paused moves the clock. Resume, given the position in seconds, realigns the wall
// clock to it, so a minute of paused wall time does not make the pacer race to catch up.
TEST(PlaybackPacer, ResumeContinuesFromThePosition) {
    test::ManualTickSource clock;
    PlaybackPacer pacer(clock);
    pacer.start(48000, 210'000'000, 336);
    pacer.setClockFrames(48000 * 5); // seeked to 5 s while paused
    clock.advanceMs(60000);
    pacer.resume(0, 5.0);
    int blocks = 0;
    while (pacer.next(0) == Action::Read && blocks < 1000) {
        pacer.blockPushed(0);
        ++blocks;
    }
    EXPECT_EQ(blocks, 1 + static_cast<int>(PlaybackPacer::kLeadTicks / kBlockTicks))
        << "10 ms ahead of 5 s, not a minute of catching up";
}

// Reaching the end of the stream drops any pending step count and returns the pacer to paused.
TEST(PlaybackPacer, EndOfStreamPausesAndForgetsTheSteps) {
    test::ManualTickSource clock;
    PlaybackPacer pacer(clock);
    pacer.start(48000, 210'000'000, 336);
    pacer.resume(5, 0.0);
    pacer.endOfStream();
    EXPECT_EQ(pacer.stepCounter(), 0);
    EXPECT_EQ(pacer.next(0), Action::Paused);
}

// The reader driven as the playback thread drives it, on a hand-moved clock.
TEST(PlaybackPacer, ReaderFeedsTheRingInRealTime) {
    // KV64.D packs 5 frames per set, so 960 sets give 4800 frames, 0.1 s at 48 kHz. The loop
    // allows 200 simulated milliseconds, so the end is reached.
    const array::ArrayLayout& layout = fixture::layoutNamed("KV64.D");
    test::TempFolder folder;
    const std::string path = folder.file("play.SXA");
    device::CounterPattern counter;
    std::vector<int32_t> live;
    ASSERT_TRUE(fixture::writeRecord(path, layout, counter, 960, &live)); // 0.1 s
    fixture::CountingEvents events;
    test::ManualTickSource clock;
    CAudioRecordReader reader(events, clock);
    RecordSettings settings;
    ASSERT_TRUE(reader.open(path, 0, 0, settings, true));
    array::SampleRing ring(1u << 20);
    const uint32_t step = 64 * 1024;
    // The pacer starts paused, so nothing is read until resume.
    reader.startPlayback(step);
    reader.resume();

    std::vector<int32_t> taken;
    std::vector<int32_t> chunk(step);
    for (int ms = 0; ms < 200 && events.ends == 0; ++ms) {
        // Within one simulated millisecond, keep stepping until the pacer answers anything but
        // Read.
        for (Action a = reader.playbackStep(ring); a == Action::Read;) {
            a = reader.playbackStep(ring);
        }
        // 10 ms ahead at most: never more than the wall clock + 10 ms of frames.
        const uint64_t limit = uint64_t(ms + 10) * 48 + 5 + 1;
        EXPECT_LE(reader.position().frames, limit) << ms;
        // Drain whole steps as the engine would, so the ring does not fill and stall playback.
        if (ring.fillLevel() >= step) {
            ring.take(chunk.data(), step);
            taken.insert(taken.end(), chunk.begin(), chunk.end());
        }
        clock.advanceMs(1);
    }
    // The end is reported once and leaves a pause requested.
    EXPECT_EQ(events.ends, 1);
    EXPECT_TRUE(reader.pacer().pauseRequested());
    // The remainder below one step is taken too, so every sample can be compared with the live
    // ones in order.
    const uint32_t rest = ring.fillLevel();
    chunk.resize(rest);
    ring.take(chunk.data(), rest);
    taken.insert(taken.end(), chunk.begin(), chunk.end());
    EXPECT_TRUE(taken == live);
}

} // namespace
} // namespace sonavirex::storage
