/*
 * Records a live session into working files in the record folder and, at the end, turns them into
 * a named project. start() checks the folder and free space, picks an unused project name, writes
 * a thumbnail of the current overlay, and opens the audio record writer, the level track and, when
 * the camera runs, a video encoder; then it starts a thread that watches the free space. While
 * recording, raw packets come in through beginRawBlock/endRawBlock and levels through levelBlock,
 * and the counters in_tap_ and in_levels_ let finish() wait until neither is inside before any
 * file is closed. finish() removes a take under the minimum length, keeps an incomplete one under
 * its working names, or writes the project files under a finish journal and moves the working
 * files to the project's names.
 */
#include "app/live/live_recorder.h"

#include "app/live/live_camera.h"
#include "app/live/live_engine_host.h"
#include "app/live/overlay_frame.h"
#include "app/live/project_sources.h"
#include "app/session/format_text.h"
#include "array/layouts/array_layouts.h"
#include "infra/log/diagnostic_log.h"
#include "platform/bounded_wait.h"
#include "platform/folders.h"
#include "platform/tick_clock.h"
#include "storage/levels/level_track_format.h"
#include "storage/project/project_file.h"
#include "storage/project/project_rules.h"
#include "storage/project/project_start_stamp.h"
#include "storage/record/record_geometry.h"
#include "storage/session/project_paths.h"
#include "storage/session/recording_names.h"
#include "storage/session/thumbnail_bmp.h"
#include "storage/session/working_files.h"
#include "video/encode/encoder_tables.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace sonavirex::app {
namespace {

namespace fs = std::filesystem;

// How long finish() waits for the writers to go idle, and how long closeAll() waits for the space
// watch thread to end.
constexpr auto kIdleLimit = std::chrono::milliseconds(2000);
// kSpaceWatchSteps sleeps of this length separate two readings, so a stop request is noticed
// within one step rather than within the whole half second.
constexpr auto kSpaceWatchStep = std::chrono::milliseconds(100);
constexpr int kSpaceWatchSteps = 5; // the free space is read every half second

// Local wall-clock time, used both for recovering working files and for building the project name.
std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// The records folder that the platform resolves from environment variables; it is used when the
// options give none.
std::string defaultRecordFolder() {
    return platform::resolveFolders([](const char* name) { return std::getenv(name); }).records;
}

// Builds the audio record's header from the layout and settings. Packing is 1 only for the
// 64-channel family, and the frame size is three bytes per channel (64 channels give 192). The
// microphones are numbered from 1 in layout order, and temperature and humidity are marked as
// absent.
storage::RecordHeaderInfo headerFor(const array::ArrayLayout& layout,
                                    const engine::EngineSettings& settings) {
    storage::RecordHeaderInfo info;
    info.packing = layout.family == array::DeviceFamily::Channels64 ? 1 : 0;
    info.programVersion = storage::kRecordFallbackVersion;
    info.startStamp = static_cast<uint64_t>(platform::steadyTicks());
    info.micArrayId = static_cast<uint32_t>(layout.micArrayId);
    info.channels = static_cast<uint32_t>(layout.micCount());
    info.sampleRate = static_cast<uint32_t>(settings.sampleRate_hz);
    info.frameSize = info.channels * 3;
    info.soundSpeed = settings.soundSpeed_mps;
    info.baseDistance = settings.baseDistance_m;
    info.temperature = static_cast<float>(storage::kNoTemperature_C);
    info.humidity = static_cast<float>(storage::kNoHumidity_pct);
    const std::vector<array::MicPosition> positions = layout.positions();
    for (size_t i = 0; i < positions.size(); ++i) {
        info.mics.push_back(
            {static_cast<uint32_t>(i + 1), positions[i].x, positions[i].y, positions[i].z});
    }
    return info;
}

// Uses the camera's nominal rate when it has one, else its measured rate rounded, but at least 1:
// a measured 29.6 gives 30, and 0.3 gives 1.
int recordingFrameRate(const LiveCamera& camera) {
    const int nominal = camera.nominalFrameRate();
    return nominal > 0 ? nominal : std::max(1, static_cast<int>(std::lround(camera.frameRate())));
}

} // namespace

// An empty folder option means the platform's default; the name prefix is sanitized and a missing
// space query is replaced by the drive's. Working files left in an existing folder are recovered
// at once, so recovered() can report them before any start.
LiveRecorder::LiveRecorder(const RecorderOptions& options, EventMailbox& mailbox,
                           const array::ArrayLayout& layout, const engine::EngineSettings& settings,
                           LiveCamera& camera, LiveEngineHost& host)
    : options_(options), mailbox_(mailbox), layout_(layout), settings_(settings), camera_(camera),
      host_(host),
      folder_(options.record_folder.empty() ? defaultRecordFolder() : options.record_folder) {
    options_.name_prefix = storage::sanitizeNamePrefix(options.name_prefix);
    if (!options_.space) {
        options_.space = storage::driveSpaceQuery();
    }
    std::error_code ec;
    if (fs::is_directory(folder_, ec)) {
        recover();
    }
}

LiveRecorder::~LiveRecorder() {
    // A take still running at destruction is finished, so its files get a project name when they
    // can.
    if (recording()) {
        finish();
    }
}

std::string LiveRecorder::path(const std::string& name) const {
    return (fs::path(folder_) / name).string();
}

void LiveRecorder::recover() {
    // Recovery runs outside lock_; only the resulting list is stored under it.
    std::vector<std::string> found = storage::recoverWorkingFiles(folder_, localNow());
    std::lock_guard lock(lock_);
    recovered_ = std::move(found);
}

std::vector<std::string> LiveRecorder::recovered() const {
    std::lock_guard lock(lock_);
    return recovered_;
}

// ---- start ------------------------------------------------------------------------

bool LiveRecorder::start() {
    // Starting twice does nothing and reports success.
    if (recording()) {
        return true;
    }
    std::string failure;
    // startOnWorker leaves failure empty on success; the text is stored either way, so a
    // successful start clears an earlier failure's text.
    const bool started = startOnWorker(failure);
    std::lock_guard lock(lock_);
    failure_ = failure;
    return started;
}

std::string LiveRecorder::startFailure() const {
    std::lock_guard lock(lock_);
    return failure_;
}

bool LiveRecorder::startOnWorker(std::string& failure) {
    const storage::RecordFolderCheck check =
        storage::checkRecordFolder(folder_, options_.min_disk_space_mb, options_.space);
    // An empty tip means the folder check passed; any other text is the reason, both logged and
    // returned.
    failure = storage::recordFolderTip(folder_, check, options_.min_disk_space_mb);
    if (!failure.empty()) {
        log("%s\n", failure.c_str());
        return false;
    }
    // Recovered again just before the take, so earlier data under the working names is moved out
    // before those names are reused below.
    recover();
    // limitReached and statusText read this limit; a value of 0 or less means no limit.
    limit_s_ = storage::recordingLimitSeconds(check.available_bytes, options_.min_disk_space_mb,
                                              options_.max_record_duration_s);

    const std::tm local = localNow();
    // unusedProjectName avoids names already in the folder; a name that is still unacceptable
    // fails the start before any file is opened.
    const std::string name =
        storage::unusedProjectName(folder_, storage::makeProjectName(options_.name_prefix, local));
    if (!storage::isAcceptableProjectName(name)) {
        failure = formatText("'%s' cannot name a project!", name.c_str());
        return false;
    }
    {
        std::lock_guard lock(lock_);
        project_ = name;
    }
    // The previous take's comments are dropped.
    comments_.clear();
    writeThumbnail();
    // Only the audio file is required: if it fails, everything opened is closed and the start
    // fails. The levels and video may fail while recording goes on.
    if (!openAudio()) {
        failure = formatText("Record file '%s' could not be created!",
                             path(storage::kWorkingAudio).c_str());
        closeAll();
        return false;
    }
    openLevels();
    openVideo();

    // Per-take state is reset before recording_ is published with release, so the tap threads that
    // see the flag also see the reset state.
    write_failed_ = false;
    low_space_ = false;
    packets_ = 0;
    has_next_block_ = false;
    lost_packets_ = 0;
    stream_broken_ = false;
    recording_.store(true, std::memory_order_release);
    // Cleared before the thread starts, because closeAll() set it at the previous finish.
    watch_stop_ = false;
    watch_.start({"RecordSpaceWatch", platform::ThreadRole::Normal, {}, {}},
                 [this] { spaceWatch(); });

    // The started text names the encoder, or "none" when no video encoder opened; if files were
    // recovered, the first one's name is added.
    const std::string encoder = encoder_ != nullptr ? encoder_->params().encoder_name : "none";
    const std::string text =
        formatText("Record Started !\nVideo: %ix%i@%ifps\nEncoder: %s\nMax Duration: %ss",
                   camera_.width(), camera_.height(), recordingFrameRate(camera_), encoder.c_str(),
                   storage::durationText(limit_s_.load()).c_str());
    std::lock_guard lock(lock_);
    started_text_ = text;
    if (!recovered_.empty()) {
        started_text_ += "\nRecovered: " + recovered_.front();
    }
    log("Recording '%s' started, limit %llis\n", name.c_str(),
        static_cast<long long>(limit_s_.load()));
    return true;
}

void LiveRecorder::writeThumbnail() {
    // The old thumbnail is removed first, so a failed capture leaves none and finish() has nothing
    // to move for it.
    const std::string target = path(storage::kWorkingThumbnail);
    std::error_code ec;
    fs::remove(target, ec);
    OverlayFrame frame;
    if (!frame.capture(camera_, host_.publishedMap(), host_.renderState())) {
        return;
    }
    const engine::OverlaySize size = frame.size();
    // A picture under 2 pixels in either direction would give a half picture of zero size.
    if (size.width < 2 || size.height < 2) {
        return;
    }
    // The composed picture at full size: one 32-bit pixel per element, with the row stride equal
    // to the width.
    std::vector<uint32_t> full(size_t(size.width) * size_t(size.height));
    frame.composeInto(engine::PixelSurface{full.data(), size.width, size.height, size.width});
    // Half the picture's size: every second pixel of every second row.
    storage::ThumbnailImage half;
    half.width = size.width / 2;
    half.height = size.height / 2;
    half.bgra.resize(size_t(half.width) * size_t(half.height) * 4);
    for (int y = 0; y < half.height; ++y) {
        for (int x = 0; x < half.width; ++x) {
            // A 640x480 picture gives 320x240, with output (x, y) taken from (2x, 2y); an odd
            // width or height drops its last column or row.
            const uint32_t p = full[size_t(2 * y) * size_t(size.width) + size_t(2 * x)];
            uint8_t* out = half.bgra.data() + (size_t(y) * size_t(half.width) + size_t(x)) * 4;
            // The bytes of p go out from the lowest up, and the fourth byte is written as 0.
            out[0] = static_cast<uint8_t>(p);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p >> 16);
            out[3] = 0;
        }
    }
    if (!storage::writeThumbnailBmp(target, half)) {
        log("Thumbnail '%s' could not be written\n", target.c_str());
    }
}

bool LiveRecorder::openAudio() {
    const storage::RecordHeaderInfo header = headerFor(layout_, settings_);
    storage::RecordEvents& events = *this;
    writer_ = std::make_unique<storage::CAudioRecordWriter>(header, events);
    // One packet set's duration: its frames over the sample rate, which is clamped to at least 1
    // so a zero rate cannot divide. For example, 512 frames at 48000 Hz give about 10.7 ms.
    seconds_per_packet_ = double(storage::framesPerPacketSet(header.widePacking())) /
                          double(std::max<uint32_t>(header.sampleRate, 1));
    // As long a loss as the writer's ring holds; the stream is stopped long
    // before (its receive FIFO and reorder list hold far less).
    max_lost_packets_ = static_cast<uint32_t>(storage::CAudioRecordWriter::kRingSeconds /
                                              std::max(seconds_per_packet_, 1e-9));
    const std::string target = path(storage::kWorkingAudio);
    std::error_code ec;
    fs::remove(target, ec); // only a header is left there: recover() moved any data
    // The steps must succeed in this order: the write thread starts only on an opened file that
    // has its header.
    return writer_->ok() && writer_->openWrite(target) && writer_->writeHeader() &&
           writer_->startWriteThread();
}

void LiveRecorder::openLevels() {
    const std::string target = path(storage::kWorkingLevels);
    std::error_code ec;
    fs::remove(target, ec);
    // A level track that fails to open is only logged; levelBlock then skips its pushes because
    // isOpen() is false.
    if (!levels_.open(target, storage::levelBlockLength(settings_.sampleRate_hz),
                      static_cast<uint32_t>(settings_.sampleRate_hz),
                      static_cast<uint32_t>(layout_.micArrayId))) {
        log("Level track '%s' could not be created\n", target.c_str());
    }
}

void LiveRecorder::openVideo() {
    // Without a running camera of known size there is no video, and the take is audio-only.
    if (!camera_.running() || camera_.width() <= 0 || camera_.height() <= 0) {
        return;
    }
    const auto stamp = static_cast<uint32_t>(platform::steadyTicks());
    // The working video name carries a tick stamp; finish() reads it back from video_name_.
    const std::string name = storage::workingVideoName(stamp);
    const int rate = recordingFrameRate(camera_);
    const video::VideoEncoderParams params =
        video::recordingEncoderParams(camera_.width(), camera_.height(), rate, 1, options_.encoder,
                                      path(name), options_.video_quality);
    video::RecordingEncoderEvents& events = *this;
    const video::RecordingClock& clock = *this;
    // The encoder names are offered in this order; a null result means none opened.
    encoder_ = video::openRecordingEncoder(params, {"libx264", "mpeg4"}, events);
    if (encoder_ == nullptr) {
        log("Recording goes on without video\n");
        return;
    }
    // The encode thread takes the camera's frames and stamps them with this recorder's clock, so
    // video time follows the counted audio packets.
    encode_thread_ =
        std::make_unique<video::EncodeVideoThread>(*encoder_, camera_.frames(), clock, events);
    if (!encode_thread_->start()) {
        encode_thread_.reset();
    }
    // video_name_ is set whenever the encoder opened, whether or not its thread started.
    std::lock_guard lock(lock_);
    video_name_ = name;
}

// ---- while recording ----------------------------------------------------------------

uint8_t* LiveRecorder::beginRawBlock(uint32_t block, size_t bytes) {
    // Counted before the flag is read, the flag cleared before the count is
    // read (both sequentially consistent): finish() never closes a writer in use.
    in_tap_.fetch_add(1);
    // A call is refused when not recording, before a writer exists, when the packet size differs
    // from the writer's, or when the block breaks the sequence; each refusal undoes the count.
    if (!recording_.load() || writer_ == nullptr || bytes != writer_->packetBytes() ||
        !keepsTime(block)) {
        in_tap_.fetch_sub(1, std::memory_order_acq_rel);
        return nullptr;
    }
    uint8_t* target = writer_->beginPacket();
    if (target == nullptr) {
        // A full ring: the writer counts this set as silence.
        packets_.fetch_add(1, std::memory_order_relaxed);
        in_tap_.fetch_sub(1, std::memory_order_acq_rel);
    }
    // On success in_tap_ stays raised until endRawBlock, which must follow once for every non-null
    // target.
    return target;
}

bool LiveRecorder::keepsTime(uint32_t block) {
    if (stream_broken_.load(std::memory_order_relaxed)) {
        return false;
    }
    // The first block seen sets the expected sequence.
    if (!has_next_block_) {
        has_next_block_ = true;
        next_block_ = block;
    }
    // Signed distance on the 32-bit circle: right across the wrap.
    const auto ahead = static_cast<int32_t>(block - next_block_);
    // A block behind the expected one, or more than max_lost_packets_ ahead, ends the take's
    // stream for good. It is reported once, because later calls return early at the flag. With
    // next 0xFFFFFFFE and block 1, ahead is 3, so three sets are written as silence.
    if (ahead < 0 || static_cast<uint32_t>(ahead) > max_lost_packets_) {
        stream_broken_.store(true);
        log("Recording: block %u came where block %u belongs; the take ends there\n", block,
            next_block_);
        mailbox_.post(reportEvent(ReportCode::RecordStreamBroken));
        return false;
    }
    // Gaps are filled with silence and also counted in packets_, so recordedSeconds and the video
    // clock keep the stream's time.
    if (ahead > 0) {
        SONAVIREX_LOG_LIMITED("Recording: blocks %u..%u lost, written as silence\n", next_block_,
                              block - 1);
        writer_->appendSilence(static_cast<uint64_t>(ahead));
        lost_packets_.fetch_add(static_cast<uint64_t>(ahead), std::memory_order_relaxed);
        packets_.fetch_add(static_cast<uint64_t>(ahead), std::memory_order_relaxed);
    }
    // As an unsigned value, this wraps from 0xFFFFFFFF to 0.
    next_block_ = block + 1;
    return true;
}

void LiveRecorder::endRawBlock() {
    // Closes the packet opened by beginRawBlock; it is counted only now, so the recorded time
    // holds completed sets only.
    writer_->endPacket();
    packets_.fetch_add(1, std::memory_order_relaxed);
    in_tap_.fetch_sub(1, std::memory_order_acq_rel);
}

void LiveRecorder::levelBlock(float rms) {
    // Counted the same way as the tap, so finish() never closes the level track during a push.
    in_levels_.fetch_add(1);
    if (recording_.load() && levels_.isOpen()) {
        levels_.push(rms);
    }
    in_levels_.fetch_sub(1, std::memory_order_acq_rel);
}

int64_t LiveRecorder::audioClockTicks() const {
    // Recorded time in 100 ns ticks, 1e7 per second: 2.5 s gives 25000000.
    return static_cast<int64_t>(recordedSeconds() * 1e7);
}

double LiveRecorder::recordedSeconds() const {
    // Time is counted in packets, including silence and ring-full sets, times one packet's
    // duration.
    return double(packets_.load(std::memory_order_relaxed)) * seconds_per_packet_;
}

void LiveRecorder::writeError() {
    // Only the first write error posts the report.
    if (!write_failed_.exchange(true)) {
        mailbox_.post(reportEvent(ReportCode::OutOfDiskSpace));
    }
}

void LiveRecorder::videoFifoFull() {
    mailbox_.post(reportEvent(ReportCode::VideoFifoFull));
}

void LiveRecorder::encoderOpenFailed(const std::string& text) {
    log("%s\n", text.c_str());
}

void LiveRecorder::spaceWatch() {
    const uint64_t reserve = storage::reserveBytes(options_.min_disk_space_mb);
    // Polls until stopped. The first reading under the reserve sets low_space_, posts the report
    // and ends the thread, while a failed reading is passed over.
    while (!watch_stop_.load()) {
        uint64_t available = 0;
        if (options_.space(folder_, available) && available < reserve) {
            log("Record folder below its reserve: %llu bytes free\n",
                static_cast<unsigned long long>(available));
            low_space_ = true;
            mailbox_.post(reportEvent(ReportCode::OutOfDiskSpace));
            return;
        }
        for (int i = 0; i < kSpaceWatchSteps && !watch_stop_.load(); ++i) {
            platform::sleepFor(kSpaceWatchStep, "the next free-space reading");
        }
    }
}

bool LiveRecorder::addComment(const std::u16string& text, float x, float y) {
    if (!recording()) {
        return false;
    }
    storage::CommentItem item;
    item.text = text;
    item.x = x;
    item.y = y;
    item.duration_ms = 5000;
    // The comment shows for 5 s from the recorded time in ms: at 12.3456 s recorded it starts at
    // 12346 ms.
    comments_.add(item, static_cast<uint32_t>(std::llround(recordedSeconds() * 1000.0)));
    return true;
}

bool LiveRecorder::limitReached() const {
    const int64_t limit = limit_s_.load();
    // True only while recording with a positive limit.
    return recording() && limit > 0 && recordedSeconds() >= double(limit);
}

std::string LiveRecorder::projectName() const {
    std::lock_guard lock(lock_);
    return project_;
}

std::string LiveRecorder::durationText() const {
    return storage::durationText(std::llround(recordedSeconds()));
}

std::string LiveRecorder::startedText() const {
    std::lock_guard lock(lock_);
    return started_text_;
}

std::string LiveRecorder::statusText() const {
    if (!recording()) {
        return {};
    }
    // "REC " followed by the elapsed and limit durations; empty when not recording.
    return "REC " + durationText() + " / " + storage::durationText(limit_s_.load());
}

std::string LiveRecorder::lastProjectPath() const {
    std::lock_guard lock(lock_);
    return last_project_path_;
}

// ---- finish -----------------------------------------------------------------------

void LiveRecorder::closeAll() {
    // The space watch stops first, then the encode thread before its encoder, and the writer's
    // thread before the file closes. writer_ itself stays for finish() to read its error.
    watch_stop_ = true;
    if (watch_.joinable() && !watch_.joinWithin(kIdleLimit)) {
        log("RecordSpaceWatch did not end\n");
    }
    if (encode_thread_ != nullptr) {
        encode_thread_->stop();
        encode_thread_.reset();
    }
    if (encoder_ != nullptr) {
        encoder_->close();
        encoder_.reset();
    }
    if (writer_ != nullptr) {
        writer_->stopWriteThread();
        writer_->close();
    }
    if (levels_.isOpen()) {
        levels_.close();
    }
}

RecordFinish LiveRecorder::finish() {
    RecordFinish result;
    // Read before the flag falls, so the duration is what was counted while recording; clearing
    // recording_ makes new tap and level calls refuse.
    const double seconds = recordedSeconds();
    recording_.store(false);
    // The receive and processing threads leave within a block.
    if (!platform::waitUntil([this] { return in_tap_.load() == 0 && in_levels_.load() == 0; },
                             kIdleLimit, "the recording's writers to be idle")) {
        log("Recording: a writer is still in use; files are kept under working names\n");
        result.moved = false;
        result.kept_folder = folder_;
        return result;
    }
    // Judged after the writers closed: the last stretch of audio is written
    // at the close, and that write can fail too.
    closeAll();
    // The take counts as whole only with a writer, no file error and no reported write failure.
    const bool audio_ok = writer_ != nullptr && writer_->error() == 0 && !write_failed_;
    writer_.reset();

    std::string name;
    std::string video;
    {
        std::lock_guard lock(lock_);
        name = project_;
        video = video_name_;
        // Cleared so that a later take starts without a video name.
        video_name_.clear();
    }
    result.project = name;
    result.duration_text = storage::durationText(std::llround(seconds));
    result.kept_folder = folder_;
    // Only a short take that was written whole is discarded here; a short take with an audio
    // failure goes on to the branch below that keeps its working names.
    if (seconds < storage::kMinSessionDuration_s && audio_ok) {
        // Under a second holds nothing worth a project.
        log("Recording '%s' shorter than 1 s: no project\n", name.c_str());
        for (const char* working :
             {storage::kWorkingAudio, storage::kWorkingLevels, storage::kWorkingThumbnail}) {
            std::error_code ec;
            fs::remove(path(working), ec);
        }
        if (!video.empty()) {
            std::error_code ec;
            fs::remove(path(video), ec);
        }
        result.too_short = true;
        result.moved = false;
        return result;
    }

    storage::ProjectInfo info;
    // The wall-clock date and time of the finish.
    const storage::ProjectStartStamp stamp = storage::projectStartStamp(std::time(nullptr));
    info.date = stamp.date;
    info.time = stamp.time;
    info.fileTime = stamp.fileTime;
    info.micArrayId = layout_.micArrayId;
    info.duration_s = seconds;
    info.sampleRate_hz = settings_.sampleRate_hz;
    info.frameSize = settings_.frameSize;
    // The speed the engine ran with last (the meteo values may have moved it).
    info.soundSpeed_mps = host_.soundSpeed() > 0.0f ? host_.soundSpeed() : settings_.soundSpeed_mps;
    info.baseDistance_m = settings_.baseDistance_m;
    info.camera.valid = !video.empty();
    info.camera.width = camera_.width();
    info.camera.height = camera_.height();
    info.camera.frameRate = recordingFrameRate(camera_);
    info.camera.aspectRatio =
        camera_.height() > 0 ? double(camera_.width()) / double(camera_.height()) : 0.0;
    info.encoderName = options_.encoder;
    info.encoderThreads = 1;

    // A take that was not written whole stays under its working names and
    // is recovered at the next start: nothing half-written gets a project name.
    const std::string settings_path =
        path(name + std::string(storage::canonicalExtension(storage::ProjectMember::Settings)));
    // From the settings file to the last move the journal names the project,
    // so that a crash in between leaves a take the next start completes
    // rather than a project without its audio.
    if (!audio_ok || !storage::writeFinishJournal(folder_, name) ||
        !storage::writeSessionProjectFile(settings_path, info) ||
        (!sources_label_.empty() &&
         !writeProjectSources(settings_path, sources_label_, sources_simulated_)) ||
        !writeProjectLevelCalibration(settings_path,
                                      host_.views().levelSettings().calibration_db)) {
        log("Recording '%s' not complete: kept under working names\n", name.c_str());
        std::error_code ec;
        fs::remove(settings_path, ec);
        storage::clearFinishJournal(folder_);
        result.moved = false;
        return result;
    }
    // The target path for a member: the project name plus that member's canonical extension.
    const auto target = [&](storage::ProjectMember member) {
        return path(name + std::string(storage::canonicalExtension(member)));
    };
    // Every move is tried even after an earlier one failed, because moved comes last in each &&;
    // the result is true only if all of them succeeded.
    bool moved =
        storage::moveNoReplace(path(storage::kWorkingAudio), target(storage::ProjectMember::Audio));
    if (!video.empty()) {
        moved = storage::moveNoReplace(path(video), target(storage::ProjectMember::Video)) && moved;
    }
    // The thumbnail and the levels are moved only when their working files exist, since either may
    // be missing.
    if (fs::exists(path(storage::kWorkingThumbnail))) {
        moved = storage::moveNoReplace(path(storage::kWorkingThumbnail),
                                       target(storage::ProjectMember::Thumbnail)) &&
                moved;
    }
    if (comments_.hasComments()) {
        const std::string working = path(storage::kWorkingComments);
        std::error_code ec;
        fs::remove(working, ec);
        // The comments are saved to a working file, then moved; afterwards the comment list points
        // at the project's file.
        moved = comments_.saveAlways(working) &&
                storage::moveNoReplace(working, target(storage::ProjectMember::Comments)) && moved;
        comments_.setPath(target(storage::ProjectMember::Comments));
    }
    if (fs::exists(path(storage::kWorkingLevels))) {
        moved = storage::moveNoReplace(path(storage::kWorkingLevels),
                                       target(storage::ProjectMember::Levels)) &&
                moved;
    }
    // The journal is cleared only after every move has been tried.
    storage::clearFinishJournal(folder_);
    result.moved = moved;
    std::lock_guard lock(lock_);
    // The settings file's path is stored even when a move failed.
    last_project_path_ = settings_path;
    log("Recording '%s' saved: %s\n", name.c_str(), result.duration_text.c_str());
    return result;
}

} // namespace sonavirex::app
