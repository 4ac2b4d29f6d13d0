/*
 * Tests ListeningPlayer and PcmRing, mostly through FakePcmSink on a ManualTickSource, so the
 * device queue empties only when a test moves the clock. Each pump() therefore sees a known queue
 * and moves the upper 16-bit halves of ring samples to the sink in whole buffers, with at most two
 * queued. Player state changes are gathered through the report callback. Threaded tests drive
 * start, stopWithin and finished and poll with eventually, and the PcmRing tests cover emptying
 * requests, overwrite counting and the data event.
 */
#include "audio/output/listening_player.h"
#include "fake_pcm_sink.h"
#include "support/eventually.h"
#include "support/manual_tick_source.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::audio {
namespace {

using test::FakePcmSink;
using test::ManualTickSource;

// Ring samples whose upper halves count up and whose lower halves are noise
// that must never reach the device.
std::vector<int32_t> countingSamples(int count, int first = 0) {
    std::vector<int32_t> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int16_t upper = int16_t(first + i);
        // The upper half counts up from first, wrapping as int16, while the lower half is (i·7919)
        // mod 65536, so a player that used any lower bits would write a wrong value.
        s[size_t(i)] = int32_t(uint32_t(uint16_t(upper)) << 16) | ((i * 7919) & 0xFFFF);
    }
    return s;
}

TEST(PlayerFormat, BufferBytesPerRate) {
    struct Case {
        int rate;
        int bytes;
    };
    // Each size is a multiple of 2048 bytes; at 48000 Hz, 6144 bytes are 3072 16-bit samples, or
    // 64 ms.
    const Case cases[] = {
        {48000, 6144},  {24000, 4096},   {44100, 6144}, {8000, 2048},
        {96000, 12288}, {192000, 24576}, {16000, 2048}, {32000, 4096},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(playerBufferBytes(c.rate), c.bytes) << c.rate << " Hz";
        EXPECT_EQ(playerBufferBytes(c.rate) % 2048, 0);
    }
}

TEST(PlayerFormat, RateFollowsTheTimeFactor) {
    struct Case {
        int fs;
        double factor;
        int rate;
    };
    // The rate is fs divided by the factor, cut to an integer: 48000/7 = 6857.1 gives 6857,
    // 44100/3 gives 14700, and a factor of zero or less gives 0.
    const Case cases[] = {
        {48000, 2.0, 24000}, {48000, 1.0, 48000}, {48000, 0.5, 96000}, {44100, 3.0, 14700},
        {48000, 7.0, 6857},  {96000, 1.5, 64000}, {48000, 0.0, 0},     {48000, -1.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listeningRate(c.fs, c.factor), c.rate) << c.fs << " / " << c.factor;
    }
}

class PlayerOnFakeSink : public ::testing::Test {
protected:
    // The clock is declared before the sink, which keeps a reference to it, so it is built first
    // and destroyed last.
    ManualTickSource clock;
    FakePcmSink sink{clock};
    PcmRing ring;
    std::vector<PlayerState> reports;

    std::unique_ptr<ListeningPlayer> makePlayer(PlayerMode mode, int rate = 48000) {
        // Each player gets the fixture's sink and ring; the rate set here is the one the sink is
        // opened with.
        auto p = std::make_unique<ListeningPlayer>("test", sink, &ring, mode);
        p->setRate(rate);
        // Every state the player reports is appended to reports in order.
        p->setReport([this](PlayerState s) { reports.push_back(s); });
        return p;
    }
};

TEST_F(PlayerOnFakeSink, SendsTheUpperHalvesOfTheRingInBothRingModes) {
    for (PlayerMode mode : {PlayerMode::Listening, PlayerMode::CaptureRing}) {
        // A fresh sink for each mode keeps written down to that mode's output alone; each pass
        // reads the shared ring empty.
        FakePcmSink fresh{clock};
        ListeningPlayer player("test", fresh, &ring, mode);
        player.setRate(48000);
        ASSERT_TRUE(player.openDevice());
        // Half the buffer's bytes is the number of 16-bit samples in one buffer, 3072 at 48000 Hz.
        const int per = player.bufferBytes() / 2;
        const std::vector<int32_t> in = countingSamples(2 * per, 100);
        ring.append(in.data(), int(in.size()));
        player.pump();
        // Two buffers of ring data fill the two-buffer queue in a single pump.
        ASSERT_EQ(fresh.written.size(), size_t(2 * per));
        for (int i = 0; i < 2 * per; ++i) {
            ASSERT_EQ(fresh.written[size_t(i)], int16_t(100 + i)) << "sample " << i;
        }
        player.closeDevice();
    }
}

TEST_F(PlayerOnFakeSink, SilenceModeSendsZerosWithoutARing) {
    ListeningPlayer player("silence", sink, nullptr, PlayerMode::Silence);
    player.setRate(48000);
    ASSERT_TRUE(player.openDevice());
    player.pump();
    // With no ring and an empty queue, one pump fills the queue with two buffers of zeros.
    EXPECT_EQ(sink.writes, 2); // two buffers queued at most
    for (int16_t s : sink.written) {
        ASSERT_EQ(s, 0);
    }
}

TEST_F(PlayerOnFakeSink, ARingShortOfOneBufferSendsNothing) {
    auto player = makePlayer(PlayerMode::Listening);
    ASSERT_TRUE(player->openDevice());
    const int per = player->bufferBytes() / 2;
    const std::vector<int32_t> in = countingSamples(per - 1);
    ring.append(in.data(), int(in.size()));
    // Five pumps 32 ms apart still send nothing, since per-1 samples never make a whole buffer;
    // the ring keeps them all.
    for (int i = 0; i < 5; ++i) {
        player->pump();
        clock.advanceMs(32);
    }
    EXPECT_EQ(sink.writes, 0);
    EXPECT_EQ(ring.available(), uint32_t(per - 1));
}

TEST_F(PlayerOnFakeSink, KeepsAtMostTwoBuffersQueuedUnderrunsAndRecovers) {
    auto player = makePlayer(PlayerMode::Listening);
    ASSERT_TRUE(player->openDevice());
    const int per = player->bufferBytes() / 2;
    const int64_t each = sink.bufferTicks();
    std::vector<int32_t> in = countingSamples(3 * per);
    ring.append(in.data(), int(in.size()));

    // Three buffers are waiting, but only two may be queued.
    player->pump();
    EXPECT_EQ(sink.writes, 2) << "a third buffer would lengthen the latency";
    // Moving the clock by one buffer duration makes the fake report one queued buffer, so one more
    // write fits.
    clock.advance(each); // one played
    player->pump();
    EXPECT_EQ(sink.writes, 3);
    EXPECT_EQ(player->state(), PlayerState::Playing);

    // Three buffer durations outlast everything queued; with the ring empty, the player counts one
    // underrun and reports Drained.
    clock.advance(3 * each); // all played, nothing more came
    player->pump();
    EXPECT_EQ(player->state(), PlayerState::Drained);
    EXPECT_EQ(player->underruns(), 1u);

    in = countingSamples(per, 3 * per);
    // The new samples continue the count at 3·per, so the last one written is 4·per−1 = 12287.
    ring.append(in.data(), int(in.size()));
    player->pump();
    EXPECT_EQ(sink.writes, 4);
    EXPECT_EQ(player->state(), PlayerState::Playing) << "data arrived: playing again";
    ASSERT_EQ(sink.written.size(), size_t(4 * per));
    EXPECT_EQ(sink.written.back(), int16_t(4 * per - 1));

    player->closeDevice();
    // After the Playing, Drained, Playing changes, closing is reported as Closing and then Closed.
    const std::vector<PlayerState> expected = {PlayerState::Playing, PlayerState::Drained,
                                               PlayerState::Playing, PlayerState::Closing,
                                               PlayerState::Closed};
    EXPECT_EQ(reports, expected);
}

TEST_F(PlayerOnFakeSink, AStandingBacklogIsDroppedButALongBlockPlaysWhole) {
    // The device plays at exactly the rate the source delivers, so a backlog
    // in front of it never shrinks by itself: kept, it is latency for as long
    // as the player runs. A long block delivered at once empties, and must
    // play whole.
    struct Case {
        const char* what;
        int backlog_buffers; // delivered at once before the steady flow
        bool steady_flow;    // then one buffer per buffer played
        uint64_t dropped_buffers;
    };
    // With 20 buffers standing, all but two are dropped. A 40-buffer block with no further flow
    // plays whole, and a one-buffer backlog drops nothing.
    const Case cases[] = {
        {"20 buffers standing in front of a steady flow", 20, true, 18},
        {"a block of 40 buffers, then nothing", 40, false, 0},
        {"a steady flow without backlog", 1, true, 0},
    };
    for (const Case& c : cases) {
        FakePcmSink device{clock};
        PcmRing source;
        ListeningPlayer player("test", device, &source, PlayerMode::Listening);
        player.setRate(48000);
        ASSERT_TRUE(player.openDevice());
        const int per = player.bufferBytes() / 2;
        const int64_t each = device.bufferTicks();
        int next = 0;
        auto deliver = [&](int buffers) {
            // next % 30000 keeps each delivery's starting count inside int16 range.
            const std::vector<int32_t> in = countingSamples(buffers * per, next % 30000);
            source.append(in.data(), int(in.size()));
            next += buffers * per;
        };
        deliver(c.backlog_buffers);
        // The run lasts three backlog windows: each round plays one buffer and, with a steady
        // flow, delivers one.
        for (int round = 0; round < 3 * ListeningPlayer::kBacklogWindow; ++round) {
            player.pump();
            clock.advance(each);
            if (c.steady_flow) {
                deliver(1);
            }
        }
        EXPECT_EQ(player.droppedSamples(), c.dropped_buffers * uint64_t(per)) << c.what;
        // In every case at most two buffers are left waiting in the ring afterwards.
        EXPECT_LE(source.available(), uint32_t(2 * per)) << c.what;
        if (!c.steady_flow) {
            // With nothing dropped, every sample of the block reached the device.
            EXPECT_EQ(device.written.size(), size_t(c.backlog_buffers * per)) << c.what;
        }
        player.closeDevice();
    }
}

TEST_F(PlayerOnFakeSink, PausedPlayerSendsNothingAndFlushEmptiesItsBuffers) {
    auto player = makePlayer(PlayerMode::Listening);
    ASSERT_TRUE(player->openDevice());
    const int per = player->bufferBytes() / 2;
    const std::vector<int32_t> in = countingSamples(3 * per);
    ring.append(in.data(), int(in.size()));
    player->pump(); // sends two, the third waits
    EXPECT_EQ(sink.writes, 2);
    player->flush(); // what waits is dropped
    // Two buffer durations empty the fake's queue, so only a ring emptied by flush explains why no
    // third write follows.
    clock.advance(2 * sink.bufferTicks());
    player->pump();
    EXPECT_EQ(sink.writes, 2) << "flushed buffers must not be sent";
}

TEST_F(PlayerOnFakeSink, OpensSelectedThenDefaultThenCloses) {
    struct Case {
        std::string selected;
        std::set<std::string> refused;
        bool refuse_all;
        bool opens;
        std::vector<std::string> tried;
        std::string opened;
    };
    // The fake records "" for the default attempt and reports an opened default as "default". An
    // empty selection is tried once, not twice, and when every attempt is refused openedDevice
    // stays empty.
    const std::vector<Case> cases = {
        {"speakers", {}, false, true, {"speakers"}, "speakers"},
        {"unplugged", {"unplugged"}, false, true, {"unplugged", ""}, "default"},
        {"", {}, false, true, {""}, "default"},
        {"unplugged", {}, true, false, {"unplugged", ""}, ""},
        {"", {}, true, false, {""}, ""},
    };
    for (const Case& c : cases) {
        FakePcmSink s{clock};
        s.refused = c.refused;
        s.refuse_all = c.refuse_all;
        ListeningPlayer player("fallback", s, &ring, PlayerMode::Listening);
        player.setDevice(c.selected);
        EXPECT_EQ(player.openDevice(), c.opens) << c.selected;
        EXPECT_EQ(s.opens, c.tried) << c.selected;
        EXPECT_EQ(player.openedDevice(), c.opened) << c.selected;
    }
}

TEST_F(PlayerOnFakeSink, ThreadClosesWhenNoDeviceOpensAndReportsIt) {
    sink.refuse_all = true;
    auto player = makePlayer(PlayerMode::Listening);
    // start succeeds even though no device will open; the failure shows only in the thread's end
    // state.
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(test::eventually([&] { return player->finished(); }));
    EXPECT_EQ(player->state(), PlayerState::Closed);
    EXPECT_FALSE(player->isPlaying());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), PlayerState::Closed);
}

TEST_F(PlayerOnFakeSink, ThreadClosesWhenTheStreamDiesUnderIt) {
    auto player = makePlayer(PlayerMode::Listening);
    ASSERT_TRUE(player->start());
    // Drained means the device is open and the empty ring has run out; only then does alive() turn
    // false.
    ASSERT_TRUE(test::eventually([&] { return player->state() == PlayerState::Drained; }));
    sink.dead = true;
    ASSERT_TRUE(test::eventually([&] { return player->finished(); }));
    EXPECT_EQ(player->state(), PlayerState::Closed);
    // The dying stream is closed exactly once.
    EXPECT_EQ(sink.closes, 1);
}

TEST_F(PlayerOnFakeSink, StopIsBoundedAndFinishedMeansNoThread) {
    auto player = makePlayer(PlayerMode::Listening);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(test::eventually([&] { return player->state() != PlayerState::Starting; }));
    sink.hold_close = true; // the device hangs in its close
    // close spins while hold_close is set, so a 30 ms stop must give up while the thread still
    // runs.
    EXPECT_FALSE(player->stopWithin(std::chrono::milliseconds(30)));
    EXPECT_FALSE(player->finished());
    sink.hold_close = false;
    EXPECT_TRUE(test::eventually([&] { return player->finished(); }));
    // Once the thread has ended, stopWithin with its default wait succeeds.
    EXPECT_TRUE(player->stopWithin());
}

TEST_F(PlayerOnFakeSink, DestroyingAfterATimedOutStopWaitsForTheThread) {
    // The thread still closes the device after the bounded stop gave up; the
    // player must not go while the thread (and the sink's callbacks into its
    // event) can still touch it.
    auto player = makePlayer(PlayerMode::Listening);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(test::eventually([&] { return player->state() != PlayerState::Starting; }));
    sink.hold_close = true;
    EXPECT_FALSE(player->stopWithin(std::chrono::milliseconds(10)));
    // Releases the close after 200 ms, while the main thread is already inside the player's
    // destructor.
    std::thread release([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sink.hold_close = false;
    });
    // Destroying the player must block until its thread has finished the held close.
    player.reset();
    EXPECT_EQ(sink.closes, 1) << "the player went before its thread closed the device";
    release.join();
}

TEST_F(PlayerOnFakeSink, StartAgainAfterStopOpensTheDeviceAgain) {
    auto player = makePlayer(PlayerMode::Listening, 24000);
    ASSERT_TRUE(player->start());
    // The thread opens the device at the rate set before start: 24000 Hz first, then 48000 Hz
    // after setRate.
    ASSERT_TRUE(test::eventually([&] { return sink.openCount() == 1; }));
    EXPECT_EQ(sink.rate(), 24000);
    EXPECT_TRUE(player->stopWithin());
    player->setRate(48000);
    ASSERT_TRUE(player->start());
    ASSERT_TRUE(test::eventually([&] { return sink.openCount() == 2; }));
    EXPECT_EQ(sink.rate(), 48000);
    EXPECT_TRUE(player->stopWithin());
}

TEST(PcmRing, EmptyingIsARequestTheReaderCarriesOut) {
    PcmRing ring;
    std::vector<int32_t> in(1000, 1 << 16);
    ring.append(in.data(), 1000);
    // The request is carried out on the reader's side: available drops to 0 while written keeps
    // its count.
    ring.requestEmpty();
    EXPECT_EQ(ring.written(), 1000u) << "the writer's side is untouched";
    EXPECT_EQ(ring.available(), 0u);
    // Samples appended after a carried-out request are readable again.
    ring.append(in.data(), 10);
    EXPECT_EQ(ring.available(), 10u);
    // Samples written after the request, before the reader looks, stay.
    ring.requestEmpty();
    ring.append(in.data(), 7);
    EXPECT_EQ(ring.available(), 7u);
}

TEST(PcmRing, OverwrittenSamplesAreSkippedOldestFirst) {
    struct Case {
        int before; // samples written before the reader looks
        uint32_t available;
        uint64_t skipped;
    };
    // Capacity is kSize: writing kSize+5 samples leaves 5 overwritten, and 2·kSize+3 leaves
    // kSize+3; available never exceeds kSize.
    const Case cases[] = {
        {1000, 1000, 0},
        {int(PcmRing::kSize), PcmRing::kSize, 0},
        {int(PcmRing::kSize) + 5, PcmRing::kSize, 5},
        {2 * int(PcmRing::kSize) + 3, PcmRing::kSize, uint64_t(PcmRing::kSize) + 3},
    };
    for (const Case& c : cases) {
        PcmRing ring;
        std::vector<int32_t> in(static_cast<size_t>(c.before));
        for (int i = 0; i < c.before; ++i) {
            // The distinct values i·256 let the first read show which sample survived.
            in[size_t(i)] = int32_t(uint32_t(i) << 8);
        }
        // In pieces, as the engine appends.
        for (int at = 0; at < c.before; at += 4096) {
            ring.append(in.data() + at, std::min(4096, c.before - at));
        }
        EXPECT_EQ(ring.available(), c.available) << c.before;
        EXPECT_EQ(ring.overwritten(), c.skipped) << c.before;
        int32_t first = 0;
        ASSERT_EQ(ring.read(&first, 1), 1);
        // For example, after 2·kSize+3 writes the oldest survivor is sample kSize+3.
        EXPECT_EQ(first, in[size_t(c.before) - c.available]) << "the oldest surviving sample";
    }
}

TEST(PcmRing, WakesTheReaderFromSixteenSamples) {
    PcmRing ring;
    platform::AutoResetEvent data;
    ring.setDataEvent(&data);
    std::vector<int32_t> in(16, 0);
    // 15 samples are below the 16 that signal the event; waitFor(0) only polls.
    ring.append(in.data(), 15);
    EXPECT_FALSE(data.waitFor(std::chrono::milliseconds(0)));
    // The 16th sample arrives in a separate append yet still crosses the threshold, so the count
    // is cumulative.
    ring.append(in.data(), 1);
    EXPECT_TRUE(data.waitFor(std::chrono::milliseconds(0)));
}

} // namespace
} // namespace sonavirex::audio
