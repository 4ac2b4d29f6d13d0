// A real record played by the real reader at x 1/1000 on a hand-moved clock:
// its 2 s last 2000 s of that clock, without the test waiting for anything.

#include "app/playback/time_scale_table.h"
#include "array/ring/sample_ring.h"
#include "storage/record/audio_record_reader.h"
#include "storage/support/record_files.h"
#include "support/manual_tick_source.h"
#include "support/temp_folder.h"

#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::app {
namespace {

TEST(RecordPacing, TwoSecondsAtOneThousandthLastTwoThousandSeconds) {
    test::TempFolder folder;
    const std::string path = folder.file("two.SXA");
    const array::ArrayLayout& layout = *array::defaultLayoutForMicCount(16);
    storage::fixture::Mic0Sine tone(0.5, 1000.0);
    const int sets = 48000 * 2 / 21 + 1;
    ASSERT_TRUE(storage::fixture::writeRecord(path, layout, tone, sets));

    test::ManualTickSource clock;
    storage::fixture::CountingEvents events;
    storage::CAudioRecordReader reader(events, clock);
    storage::RecordSettings settings;
    ASSERT_TRUE(reader.open(path, 0, 0, settings, false));
    const double duration_s = reader.duration();
    ASSERT_NEAR(duration_s, 2.0, 0.001);

    array::SampleRing ring(1u << 20);
    std::vector<int32_t> drain(ring.capacity());
    const double scale = timeScaleSteps()[size_t(timeScaleStepOf(1000.0))].factor;
    reader.setTimeScale(scale);
    reader.startPlayback(4096 * 16);
    reader.resume(0);

    // Plays until the clock says stop_s and the reader has read all that is
    // due by then; returns the record position.
    const auto playUntil = [&](double stop_s) {
        const int64_t start = 1'000'000'000;
        const int64_t stop = start + int64_t(stop_s * 1e7);
        for (;;) {
            const auto action = reader.playbackStep(ring);
            ring.take(drain.data(), ring.fillLevel());
            if (action == storage::CAudioRecordReader::Action::Read) {
                continue;
            }
            if (clock.nowTicks() >= stop) {
                return reader.position().seconds;
            }
            clock.advance(std::min<int64_t>(stop - clock.nowTicks(), 100'000'000)); // <= 10 s
        }
    };
    EXPECT_NEAR(playUntil(1000.0), 1.0, 0.01);
    EXPECT_LT(playUntil(1999.0), duration_s);
    EXPECT_EQ(events.ends, 0);
    EXPECT_NEAR(playUntil(2001.0), duration_s, 1e-9);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(events.ends, 1);
}

} // namespace
} // namespace sonavirex::app
