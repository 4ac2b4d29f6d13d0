#include "video/decode/segment_copy.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"
#include "video/common/ffmpeg_setup.h"
#include "video/common/ffmpeg_text.h"
#include "video/decode/bounded_member_io.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace sonavirex::video {
namespace {

// Half a tick rounds up, so that a segment boundary between two pictures
// gives the later one the first tick.
int64_t nearestTick(double ticks) {
    return int64_t(std::floor(ticks + 0.5));
}

constexpr int64_t kProgressTicks = platform::kTicksPerSecond / 4;

struct StreamState {
    bool need_key = true;         // nothing is written before a key packet
    int64_t last_dts = INT64_MIN; // last written, output time base
};

class Copier {
public:
    ~Copier() {
        av_packet_free(&packet_);
        if (output_ != nullptr) {
            if (output_->pb != nullptr && (output_->oformat->flags & AVFMT_NOFILE) == 0) {
                avio_closep(&output_->pb);
            }
            avformat_free_context(output_);
        }
        avformat_close_input(&input_);
    }

    int run(const std::vector<VideoSegment>& segments, const std::string& source,
            int64_t member_offset, int64_t member_length, const std::string& target,
            const std::function<void(int)>& progress, const std::atomic<bool>* cancel) {
        if (member_length >= 0) {
            // A member of a container: the demuxer reads only its bytes.
            if (!member_io_.open(source, member_offset, member_length) ||
                (input_ = avformat_alloc_context()) == nullptr) {
                log("Could not open input file '%s'\n", source.c_str());
                return 1;
            }
            input_->pb = member_io_.context();
            input_->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        int r = avformat_open_input(&input_, source.c_str(), nullptr, nullptr);
        if (r < 0) {
            log("Could not open input file '%s'\n", source.c_str());
            return failed(r);
        }
        if ((r = avformat_find_stream_info(input_, nullptr)) < 0) {
            log("Failed to retrieve input stream information\n");
            return failed(r);
        }
        // The copy is of the source's container type, whatever the target's name.
        const std::string container = std::string(input_->iformat->name)
                                          .substr(0, std::string(input_->iformat->name).find(','));
        r = avformat_alloc_output_context2(&output_, nullptr, container.c_str(), target.c_str());
        if (r < 0 || output_ == nullptr) {
            log("Could not create output context\n");
            return failed(r);
        }
        states_.resize(input_->nb_streams);
        for (unsigned i = 0; i < input_->nb_streams; ++i) {
            const AVStream* in = input_->streams[i];
            AVStream* out = avformat_new_stream(output_, nullptr);
            if (out == nullptr) {
                log("Failed allocating output stream\n");
                return failed(AVERROR(ENOMEM));
            }
            if ((r = avcodec_parameters_copy(out->codecpar, in->codecpar)) < 0) {
                log("Failed to copy context from input to output stream codec context\n");
                return failed(r);
            }
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            out->avg_frame_rate = in->avg_frame_rate;
            out->r_frame_rate = in->r_frame_rate;
        }
        if ((output_->oformat->flags & AVFMT_NOFILE) == 0) {
            if ((r = avio_open(&output_->pb, target.c_str(), AVIO_FLAG_WRITE)) < 0) {
                log("Could not open output file '%s'\n", target.c_str());
                return failed(r);
            }
        }
        if ((r = avformat_write_header(output_, nullptr)) < 0) {
            log("Error occurred when writing output file %s\n", target.c_str());
            return failed(r);
        }
        packet_ = av_packet_alloc();
        if (packet_ == nullptr) {
            return failed(AVERROR(ENOMEM));
        }
        int64_t last_progress = 0;
        const int count = static_cast<int>(segments.size());
        for (int i = 0; i < count; ++i) {
            if (cancel != nullptr && cancel->load()) {
                log("Error occurred: %s\n", "cancelled");
                return 1;
            }
            const int64_t now = platform::steadyTicks();
            if (progress && (i == 0 || now - last_progress >= kProgressTicks)) {
                progress(i * 100 / count);
                last_progress = now;
            }
            if ((r = copySegment(i, segments[i], cancel)) != 0) {
                return r;
            }
        }
        if ((r = av_write_trailer(output_)) < 0) {
            return failed(r);
        }
        if (progress) {
            progress(100);
        }
        return 0;
    }

private:
    int failed(int code) {
        log("Error occurred: %s\n", ffmpegErrorText(code).c_str());
        return 1;
    }

    // The segment's packets go where the segment lies on the copy's time
    // line, which is the segments' lengths added up (the time line of the
    // copied audio): a packet stamped p goes to p - begin + segment_at. So
    // the picture shown at any time of the copy is the source's picture at
    // the mapped time, within a frame, however many segments come before,
    // and every stamp is rounded once, never accumulated.
    int copySegment(int index, const VideoSegment& segment, const std::atomic<bool>* cancel) {
        const double start_s = segment.begin_ms / 1000.0;
        const double end_s = segment.end_ms / 1000.0;
        log("  Segment[%i] %.3fs ... %.3fs (%.3fs)\n", index, start_s, end_s, end_s - start_s);
        const double segment_at_s = segment_at_s_;
        segment_at_s_ += std::max(0.0, end_s - start_s);
        if (end_s <= start_s) {
            return 0;
        }
        // Backwards to the key frame at or before the start, so that the
        // copy begins with a picture that decodes. The start goes into the
        // stream's ticks rounded down: rounded to the nearest, a start half
        // way between two pictures would skip the one shown at it.
        const int seek_stream = av_find_default_stream_index(input_);
        int r = AVERROR_STREAM_NOT_FOUND;
        if (seek_stream >= 0) {
            const AVStream* st = input_->streams[seek_stream];
            const int64_t target = av_rescale_q_rnd(segment.begin_ms, AVRational{1, 1000},
                                                    st->time_base, AV_ROUND_DOWN) +
                                   (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0);
            r = av_seek_frame(input_, seek_stream, target, AVSEEK_FLAG_BACKWARD);
        }
        if (r < 0) {
            log("Error seek frame\n");
            return failed(r);
        }
        for (StreamState& s : states_) {
            s.need_key = true;
        }
        std::vector<bool> finished(states_.size(), false);
        size_t finished_count = 0;
        while (finished_count < states_.size()) {
            if (cancel != nullptr && cancel->load()) {
                log("Error occurred: %s\n", "cancelled");
                return 1;
            }
            r = av_read_frame(input_, packet_);
            if (r == AVERROR_EOF) {
                break;
            }
            if (r < 0) {
                return failed(r);
            }
            const int si = packet_->stream_index;
            if (si < 0 || si >= static_cast<int>(states_.size()) || finished[si]) {
                av_packet_unref(packet_);
                continue;
            }
            const AVStream* in = input_->streams[si];
            // Packets without a presentation stamp go by their decoding stamp.
            const int64_t stamp = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
            if (stamp == AV_NOPTS_VALUE) {
                av_packet_unref(packet_);
                continue;
            }
            // Stamps on the copy's time line, in the stream's ticks: the
            // segment owns [first, end) there.
            const double tick_s = av_q2d(in->time_base);
            const int64_t stream_start = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
            const int64_t shift = nearestTick((segment_at_s - start_s) / tick_s) - stream_start;
            const int64_t first = nearestTick(segment_at_s / tick_s);
            const int64_t end = nearestTick(segment_at_s_ / tick_s);
            if (stamp + shift >= end || double(stamp - stream_start) * tick_s >= end_s - 1e-9) {
                finished[si] = true;
                ++finished_count;
                av_packet_unref(packet_);
                continue;
            }
            StreamState& state = states_[si];
            // A packet that lands before the segment's first tick is shown
            // mostly before its start, or only there for the decoder (the
            // key frame before the start). It is left out: the segment
            // begins at its first key packet from the start on, the copy
            // holding the picture before it until then, instead of running
            // late by the lead-in.
            const bool key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
            if (stamp + shift < first || (state.need_key && !key)) {
                av_packet_unref(packet_);
                continue;
            }
            state.need_key = false;
            if ((r = writeShifted(si, shift)) < 0) {
                log("Error muxing packet\n");
                return failed(r);
            }
        }
        return 0;
    }

    // Writes packet_ of stream si moved by shift ticks; a stamp that rounding
    // put on or before the last one written follows it instead.
    int writeShifted(int si, int64_t shift) {
        const AVStream* in = input_->streams[si];
        AVStream* out = output_->streams[si];
        StreamState& state = states_[si];
        const auto restamp = [&](int64_t value) {
            return av_rescale_q_rnd(
                value + shift, in->time_base, out->time_base,
                static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        };
        int64_t pts = restamp(packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts);
        int64_t dts = packet_->dts != AV_NOPTS_VALUE ? restamp(packet_->dts) : pts;
        if (state.last_dts == INT64_MIN) {
            // The copy's first picture is shown from its start, also when
            // the first segment had to wait for a key packet.
            pts -= dts;
            dts = 0;
        } else if (dts <= state.last_dts) {
            pts += state.last_dts + 1 - dts;
            dts = state.last_dts + 1;
        }
        state.last_dts = dts;
        packet_->pts = pts;
        packet_->dts = dts;
        packet_->duration = av_rescale_q(packet_->duration, in->time_base, out->time_base);
        packet_->pos = -1;
        const int r = av_interleaved_write_frame(output_, packet_);
        av_packet_unref(packet_);
        return r;
    }

    BoundedMemberIo member_io_; // outlives input_ (destroyed after it)
    AVFormatContext* input_ = nullptr;
    AVFormatContext* output_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::vector<StreamState> states_;
    double segment_at_s_ = 0.0; // where the next segment starts in the copy
};

} // namespace

int copySegments(const std::vector<VideoSegment>& segments, const std::string& source_path,
                 const std::string& target_path, const std::function<void(int percent)>& progress,
                 const std::atomic<bool>* cancel) {
    return copySegments(segments, source_path, 0, -1, target_path, progress, cancel);
}

int copySegments(const std::vector<VideoSegment>& segments, const std::string& source_path,
                 int64_t member_offset, int64_t member_length, const std::string& target_path,
                 const std::function<void(int percent)>& progress,
                 const std::atomic<bool>* cancel) {
    initialiseFfmpeg();
    log("Export Video %s%s\n", source_path.c_str(), (" -> " + target_path).c_str());
    Copier copier;
    return copier.run(segments, source_path, member_offset, member_length, target_path, progress,
                      cancel);
}

} // namespace sonavirex::video
