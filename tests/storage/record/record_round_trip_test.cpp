/*
 * Writes records with the fixture's writeRecord and plays them back with CAudioRecordReader.
 * Playback must return exactly the live samples, and file size, duration, seeking, preroll and end
 * handling must follow from the frame counts. A record file is an 8192-byte header followed by
 * frames of 3 bytes per microphone. A set holds 21 frames for KV16.A and KV32.B and 5 for KV64.D,
 * as the durations and frame counts show. The writer tests cover deleting a record with no audio,
 * ring sizing for every built-in layout, and the seconds and bytes counted while writing.
 */
#include "array/ring/sample_ring.h"
#include "device/emulator/counter_pattern.h"
#include "storage/record/audio_record_reader.h"
#include "storage/record/record_errors.h"
#include "storage/record/record_geometry.h"
#include "storage/support/record_files.h"
#include "support/temp_folder.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sonavirex::storage {
namespace {

using fixture::CountingEvents;
using fixture::layoutNamed;
using fixture::writeRecord;

// Every sample playback gives, block by block, until the end.
std::vector<int32_t> playAll(CAudioRecordReader& reader) {
    // readPlaybackBlock returns how many samples it filled, possibly fewer than a block at the
    // end, and 0 once nothing is left. Only the filled part is kept.
    std::vector<int32_t> samples;
    std::vector<int32_t> block(reader.blockSamples());
    while (const size_t n = reader.readPlaybackBlock(block.data())) {
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<long>(n));
    }
    return samples;
}

class RecordRoundTrip : public ::testing::TestWithParam<const char*> {};

// File size, duration and progress must match the frame count exactly. Progress at the end is 1 <<
// 27, its full scale.
TEST_P(RecordRoundTrip, PlaybackGivesTheLiveSamples) {
    const array::ArrayLayout& layout = layoutNamed(GetParam());
    test::TempFolder folder;
    const std::string path = folder.file("DEFAULT.SXA");
    device::CounterPattern counter;
    std::vector<int32_t> live;
    // More than one flush threshold, so the write thread wrote on its own.
    const int sets = CAudioRecordWriter::kFlushPackets * 2 + 7;
    ASSERT_TRUE(writeRecord(path, layout, counter, sets, &live));

    const bool wide = layout.family == array::DeviceFamily::Channels64;
    const uint64_t frames = uint64_t(sets) * framesPerPacketSet(wide);
    const size_t frameBytes = size_t(layout.micCount()) * 3;
    // The header takes 8192 bytes, plus 3 bytes per microphone per frame, with nothing after the
    // frames.
    EXPECT_EQ(test::readFileText(path).size(), 8192 + frames * frameBytes);

    CountingEvents events;
    CAudioRecordReader reader(events);
    RecordSettings settings;
    ASSERT_TRUE(reader.open(path, 0, 0, settings, true));
    EXPECT_EQ(reader.duration(), double(frames) / 48000.0);
    EXPECT_EQ(settings.channels, layout.micCount());
    EXPECT_EQ(settings.widePacking, wide);
    // Fresh default settings differ from the record, so installing the header reports a change.
    EXPECT_TRUE(reader.configurationChanged());
    EXPECT_EQ(playAll(reader), live);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.progress(), 1u << 27);
    EXPECT_EQ(reader.error(), kRecordOk);
}

// Three layouts, with KV64.D covering the wide packing.
INSTANTIATE_TEST_SUITE_P(Packings, RecordRoundTrip, ::testing::Values("KV16.A", "KV48", "KV64.D"));

// Trailing bytes that make up less than one frame are left out of the duration and of playback,
// without an error. Paced playback that starts at the end reports the end once and then pauses.
TEST(RecordReader, TornLastFrameIsNotPlayed) {
    const array::ArrayLayout& layout = layoutNamed("KV32.B");
    test::TempFolder folder;
    const std::string path = folder.file("torn.SXA");
    device::CounterPattern counter;
    std::vector<int32_t> live;
    ASSERT_TRUE(writeRecord(path, layout, counter, 10, &live));
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write("\x11\x22\x33\x44\x55", 5); // part of a frame that never completed
    }
    CountingEvents events;
    CAudioRecordReader reader(events);
    RecordSettings settings;
    ASSERT_TRUE(reader.open(path, 0, 0, settings, true));
    EXPECT_EQ(reader.duration(), 210.0 / 48000.0);
    EXPECT_EQ(playAll(reader), live);
    EXPECT_EQ(reader.error(), kRecordOk);
    EXPECT_TRUE(reader.atEnd());

    // Playback reaching it pauses and reports the end once.
    array::SampleRing ring(1u << 16);
    reader.startPlayback(64);
    reader.resume();
    // The first step answers Read and raises the end event; the next is already paused.
    EXPECT_EQ(reader.playbackStep(ring), PlaybackPacer::Action::Read);
    EXPECT_EQ(events.ends, 1);
    EXPECT_EQ(reader.playbackStep(ring), PlaybackPacer::Action::Paused);
}

// A record embedded at an offset, with a given size, inside a larger file. Bytes before and after
// it must never reach playback, reads past the member return 0, and seeks stay inside it.
TEST(RecordReader, RecordInsideALargerFile) {
    const array::ArrayLayout& layout = layoutNamed("KV64.D");
    test::TempFolder folder;
    const std::string loose = folder.file("audio.SXA");
    device::CounterPattern counter;
    std::vector<int32_t> live;
    ASSERT_TRUE(writeRecord(loose, layout, counter, 40, &live));
    const std::string record = test::readFileText(loose);

    // Other members before and after it, with bytes that would unpack.
    const std::string before(12288, '\x5A');
    const std::string after(4096 + 7, '\x7F');
    const std::string container = folder.file("project.Sonavirex");
    test::writeFileText(container, before + record + after);

    CountingEvents events;
    CAudioRecordReader reader(events);
    RecordSettings settings;
    ASSERT_TRUE(reader.open(container, before.size(), record.size(), settings, true));
    // 40 sets of 5 frames for KV64.D.
    EXPECT_EQ(reader.stream().frameCount(), 200u);
    EXPECT_EQ(playAll(reader), live);
    EXPECT_TRUE(reader.atEnd());
    std::vector<uint8_t> beyond(64);
    EXPECT_EQ(reader.read(beyond.data(), beyond.size()), 0);

    // Seeking inside the member.
    ASSERT_TRUE(reader.seekSeconds(100.0 / 48000.0));
    std::vector<int32_t> block(reader.blockSamples());
    ASSERT_EQ(reader.readPlaybackBlock(block.data()), block.size());
    // 64 samples per frame, so frame 100 starts at sample 6400.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), live.begin() + 100 * 64));
}

// Out-of-range seeks clamp: negative and NaN go to frame 0, and anything past the end goes to
// 2100, which is 100 sets of 21 frames. A fraction past 2100 also clamps there, and 0.01 s lands
// on frame 480. The pacer clock follows as frames × 10,000,000.
TEST(RecordReader, SeekingClampsToTheRecord) {
    const array::ArrayLayout& layout = layoutNamed("KV16.A");
    test::TempFolder folder;
    const std::string path = folder.file("seek.SXA");
    device::CounterPattern counter;
    std::vector<int32_t> live;
    ASSERT_TRUE(writeRecord(path, layout, counter, 100, &live));
    CountingEvents events;
    CAudioRecordReader reader(events);
    RecordSettings settings;
    ASSERT_TRUE(reader.open(path, 0, 0, settings, true));
    std::vector<int32_t> block(reader.blockSamples());

    struct Case {
        double seconds;
        uint64_t frame;
    };
    for (const Case& c : {Case{-3.0, 0}, Case{NAN, 0}, Case{0.01, 480}, Case{1e30, 2100},
                          Case{2100.5 / 48000.0, 2100}}) {
        ASSERT_TRUE(reader.seekSeconds(c.seconds));
        EXPECT_EQ(reader.position().frames, c.frame) << c.seconds;
        EXPECT_EQ(reader.pacer().clock(), int64_t(c.frame) * 10'000'000) << c.seconds;
    }
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.readPlaybackBlock(block.data()), 0u);

    // Seeking back from the end rewinds to the first frame and plays again.
    ASSERT_TRUE(reader.seekSeconds(-1.0));
    ASSERT_EQ(reader.readPlaybackBlock(block.data()), block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), live.begin()));
}

// seekWithPreroll steps back far enough to refill one analysis frame: 1024 − 256 = 768 frames
// before the position. It pushes those frames into the ring, and at least 768 frames must arrive,
// matching the live samples from that point.
TEST(RecordReader, PrerollRefillsTheAnalysisFrame) {
    const array::ArrayLayout& layout = layoutNamed("KV16.A");
    test::TempFolder folder;
    const std::string path = folder.file("preroll.SXA");
    device::CounterPattern counter;
    std::vector<int32_t> live;
    ASSERT_TRUE(writeRecord(path, layout, counter, 200, &live));
    CountingEvents events;
    CAudioRecordReader reader(events);
    RecordSettings settings;
    ASSERT_TRUE(reader.open(path, 0, 0, settings, true));
    ASSERT_TRUE(reader.seekSeconds(3000.0 / 48000.0));

    // Frame length 1024, step 256 frames: 768 frames are pushed again.
    array::SampleRing ring(1u << 16);
    ASSERT_TRUE(reader.seekWithPreroll(1024, 256 * 16, ring));
    const uint32_t pushed = ring.fillLevel();
    EXPECT_GE(pushed, 768u * 16);
    std::vector<int32_t> taken(pushed);
    ring.take(taken.data(), pushed);
    EXPECT_TRUE(std::equal(taken.begin(), taken.end(), live.begin() + (3000 - 768) * 16));
    // The position is where the preroll started plus the frames pushed, at 16 samples each.
    EXPECT_EQ(reader.position().frames, 3000 - 768 + pushed / 16);

    // Near the start it goes back no further than the first frame.
    ASSERT_TRUE(reader.seekSeconds(100.0 / 48000.0));
    array::SampleRing second(1u << 16);
    ASSERT_TRUE(reader.seekWithPreroll(1024, 256 * 16, second));
    std::vector<int32_t> first(16);
    second.take(first.data(), 16);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), live.begin()));
}

// Closing a record that holds only its header deletes the file, and opening again while already
// open is refused.
TEST(RecordWriter, HeaderOnlyRecordIsDeleted) {
    test::TempFolder folder;
    const std::string path = folder.file("DEFAULT.SXA");
    CountingEvents events;
    CAudioRecordWriter writer(fixture::headerFor(layoutNamed("KV16.A")), events);
    ASSERT_TRUE(writer.openWrite(path));
    ASSERT_TRUE(writer.writeHeader());
    EXPECT_EQ(writer.recordedSeconds(), 0.0);
    EXPECT_FALSE(writer.openWrite(path)) << "already open";
    EXPECT_TRUE(writer.close());
    EXPECT_FALSE(std::ifstream(path).good());
}

// For every built-in layout at 48 and 192 kHz, the writer's ring holds at least 10 s of audio and
// a whole number of packets. Each packet is one set of frames at 3 bytes per microphone.
TEST(RecordWriter, RingHoldsTenSecondsForEveryArray) {
    CountingEvents events;
    for (const array::ArrayLayout& layout : array::builtInLayouts()) {
        const bool wide = layout.family == array::DeviceFamily::Channels64;
        for (const uint32_t rate : {48000u, 192000u}) {
            CAudioRecordWriter writer(fixture::headerFor(layout, rate), events);
            ASSERT_TRUE(writer.ok());
            const double seconds =
                double(writer.ringBytes()) / (double(layout.micCount()) * 3 * rate);
            EXPECT_GE(seconds, 10.0) << layout.name << " " << rate;
            EXPECT_EQ(writer.ringBytes() % writer.packetBytes(), 0u);
            EXPECT_EQ(writer.packetBytes(),
                      size_t(framesPerPacketSet(wide)) * layout.micCount() * 3);
        }
    }
}

// 9600 KV64.D packets of 5 frames make 48000 frames, which is one second. The bytes written are
// the 8192-byte header plus 64 × 3 = 192 bytes per frame.
TEST(RecordWriter, RecordedSecondsFollowTheStream) {
    test::TempFolder folder;
    const std::string path = folder.file("DEFAULT.SXA");
    CountingEvents events;
    const array::ArrayLayout& layout = layoutNamed("KV64.D");
    CAudioRecordWriter writer(fixture::headerFor(layout), events);
    ASSERT_TRUE(writer.openWrite(path));
    ASSERT_TRUE(writer.writeHeader());
    device::CounterPattern counter;
    fixture::WireStream wire(layout, counter);
    for (int i = 0; i < 9600; ++i) { // one second at 48 kHz
        ASSERT_TRUE(writer.appendPacket(wire.next().data()));
    }
    writer.flush();
    EXPECT_DOUBLE_EQ(writer.recordedSeconds(), 1.0);
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(writer.bytesWritten(), 8192u + 48000u * 192u);
}

} // namespace
} // namespace sonavirex::storage
