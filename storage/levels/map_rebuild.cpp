/*
 * Rebuilds a record's level track from its audio. The record window is opened through
 * RecordStream, and the map path is refused when it is the record itself. Frames are then read in
 * batches of kFramesPerRead and unpacked with the narrow or wide unpacker, chosen by the stream's
 * packing. Only channel 0 of each frame is kept; those samples go to a LevelAccumulator, whose
 * block levels go to a CMapRecorder. Progress is reported at most once per kProgressInterval ticks
 * and can cancel the rebuild. At the end the recorder is closed and the written and expected
 * counts are compared, and a failed result removes a map file the recorder created.
 */
#include "storage/levels/map_rebuild.h"

#include "array/unpack/unpack_audio.h"
#include "infra/files/file_presence.h"
#include "infra/files/path_routines.h"
#include "infra/log/diagnostic_log.h"
#include "platform/aligned_memory.h"
#include "storage/levels/level_accumulator.h"
#include "storage/levels/level_track_format.h"
#include "storage/levels/map_recorder.h"
#include "storage/record/record_errors.h"
#include "storage/record/record_stream.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>

namespace sonavirex::storage {
namespace {

constexpr size_t kFramesPerRead = 1024;
constexpr int64_t kProgressInterval = 2'500'000; // 0.25 s
// Multiplying a full-range 32-bit sample by 1 / 2^31 maps it into [-1, 1).
constexpr double kApplicationScale = 1.0 / 2147483648.0;

// Compares device and inode numbers. If either path cannot be stat'ed the result is false, so a
// map path that does not exist yet never counts as the record.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

RebuildResult rebuildMap(const std::string& audioPath, uint64_t offset, uint64_t size,
                         const std::string& mapPath, const RebuildProgress& progress,
                         const platform::TickSource& clock) {
    RebuildResult result;
    const int64_t started = clock.nowTicks();
    RecordStream stream;
    // The record is opened before mapPath is touched, so a bad record returns ok false with
    // written and expected still 0.
    if (stream.open(audioPath, offset, size) != kRecordOk) {
        log("Map rebuild: '%s': %s\n", audioPath.c_str(), recordErrorText(stream.error()));
        return result;
    }
    // This check must come before recorder.open, because opening with kOpenCreate on the record's
    // own path would overwrite the audio.
    if (sameFile(audioPath, mapPath)) {
        log("Map rebuild: '%s' is the record itself\n", mapPath.c_str());
        return result;
    }
    const bool wide = stream.widePacking();
    const char* name = wide ? "RebuildMapRMS_SX64" : "RebuildMapRMS";
    log("Start %s ...\n", name);
    std::string extension;
    const size_t dot = fileExtension(mapPath, extension);
    log("Export Audio Map %s%s\n", mapPath.substr(0, dot).c_str(), extension.c_str());

    const uint32_t blockLength = levelBlockLength(stream.sampleRate());
    // Only whole blocks count. For example, 100000 frames with a block length of 4800 gives 20
    // expected levels.
    result.expected = static_cast<uint32_t>(stream.frameCount() / blockLength);
    CMapRecorder recorder;
    platform::AlignedArray<uint8_t> frames;
    // If the buffer cannot be allocated or the recorder cannot open, failed skips the loop. The
    // result is still logged, and a created file is still removed below.
    bool failed = !frames.allocate(kFramesPerRead * stream.frameBytes());
    if (!failed) {
        failed = !recorder.open(mapPath, blockLength, static_cast<uint32_t>(stream.sampleRate()),
                                stream.header().micArrayId);
    }
    LevelAccumulator accumulator;
    accumulator.configure(blockLength, kApplicationScale);
    // Starting one interval in the past makes the first batch meet now - last_report >=
    // kProgressInterval.
    int64_t last_report = started - kProgressInterval; // the first pass reports
    stream.setPosition(kRecordHeaderBytes);
    while (!failed) {
        const size_t count = stream.readFrames(frames.data(), kFramesPerRead);
        // A zero-frame read ends the loop. It is a failure only when the stream also reports an
        // error; otherwise it is the end of the data.
        if (count == 0) {
            failed = stream.error() != kRecordOk;
            break;
        }
        // Channel 0 is the first sample of the frame's first stream frame.
        int32_t group[32];
        // mic0 has room for one full batch, and count never exceeds kFramesPerRead.
        int32_t mic0[kFramesPerRead];
        for (size_t f = 0; f < count; ++f) {
            const uint8_t* frame = frames.data() + f * stream.frameBytes();
            if (wide) {
                Asm_x64::UnpackAudio24x32(frame, group);
            } else {
                Asm_x64::UnpackAudio24x8(frame, group);
            }
            mic0[f] = group[0];
        }
        // One batch may complete zero, one or several blocks, and each finished level is handed to
        // recorder.push.
        accumulator.add(mic0, count, [&recorder](float level) { recorder.push(level); });
        const int64_t now = clock.nowTicks();
        if (progress && now - last_report >= kProgressInterval) {
            last_report = now;
            // The percentage is the stream position over the stream size. For example, a position
            // at three quarters of streamSize gives 75.
            const int percent = static_cast<int>(stream.position() * 100 / stream.streamSize());
            // When the callback returns false, failed ends the loop, and the later cleanup removes
            // the partial map.
            if (!progress(percent)) {
                failed = true;
            }
        }
    }
    // Closing flushes the levels still in the ring and writes the footer, so count() below
    // includes the last flush.
    if (recorder.isOpen()) {
        recorder.close();
    }
    result.written = recorder.count();
    const int64_t elapsed_ms = (clock.nowTicks() - started) / platform::kTicksPerMs;
    log("RESULT: %i == %i (%i ms)\n", static_cast<int>(result.written),
        static_cast<int>(result.expected), static_cast<int>(elapsed_ms));
    log("End %s ...\n", name);
    // The tolerance absorbs small block-count differences. For example, 19 written against 20
    // expected passes, while 17 against 20 fails.
    result.ok = !failed && recorder.error() == 0 &&
                std::abs(int64_t(result.written) - int64_t(result.expected)) < 3;
    // Only a regular file that this recorder created is removed, never a path it merely opened.
    if (!result.ok && recorder.created()) {
        removeFile(mapPath);
    }
    return result;
}

} // namespace sonavirex::storage
