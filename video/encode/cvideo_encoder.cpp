/*
 * Encodes packed BGR or BGRA pictures, and optionally interleaved 16-bit stereo sound, into a file
 * through FFmpeg. open() runs the setup steps in order under the mutex: check the size, find the
 * named encoder, create the container, add streams, open the codecs with their frames, converter
 * and resampler, then write the header. A failing step returns its code and everything is freed.
 * encodeFrame() converts one picture, possibly flipped, sends it and writes every packet that is
 * ready. encodeAudio() resamples into a FIFO and sends whole codec frames. The first error stays
 * in error_ and later calls return it. close() drains both encoders, writes the trailer and frees
 * all.
 */
#include "video/encode/cvideo_encoder.h"

#include "infra/log/diagnostic_log.h"
#include "video/common/ffmpeg_setup.h"
#include "video/common/ffmpeg_text.h"
#include "video/encode/encoder_error_codes.h"

#include <cfenv>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace sonavirex::video {
namespace {

// Saves the thread's floating-point state around FFmpeg's initialisation,
// which may change it; the engine threads rely on round-to-nearest.
class FloatingPointGuard {
public:
    // Saves the floating-point environment when the guard is built and restores it when the guard
    // goes out of scope.
    FloatingPointGuard() { std::fegetenv(&saved_); }
    ~FloatingPointGuard() { std::fesetenv(&saved_); }

private:
    std::fenv_t saved_;
};

// A codec that lists no pixel formats is taken to accept any format.
bool supportsPixelFormat(const AVCodec* codec, AVPixelFormat format) {
    if (codec->pix_fmts == nullptr) {
        return true;
    }
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == format) {
            return true;
        }
    }
    return false;
}

} // namespace

CVideoEncoder::~CVideoEncoder() {
    close();
}

// Only the first error code is stored and logged: after fail(5), a later fail(7) logs nothing and
// also returns 5.
int CVideoEncoder::fail(int code, int ffmpeg_code) {
    int expected = 0;
    if (error_.compare_exchange_strong(expected, code)) {
        log("Encoder Error: %i (%i)\n", code, ffmpeg_code);
    }
    return error_.load();
}

int CVideoEncoder::open(const VideoEncoderParams& params) {
    initialiseFfmpeg();
    // The guard restores this thread's floating-point state when open() returns, whatever the
    // setup below changed.
    FloatingPointGuard guard;
    // close() takes mutex_ itself, so it runs before the lock is taken here.
    close();
    std::lock_guard lock(mutex_);
    error_.store(0);
    video_packets_.store(0);
    params_ = params;
    const int result = openLocked(params);
    // The code is recorded before the partial setup is freed; open_ stays false, so the encode
    // calls refuse work.
    if (result != 0) {
        fail(result);
        freeAll();
        return result;
    }
    // Release pairs with the acquire loads in encodeFrame() and encodeAudio(), so those threads
    // see the finished setup.
    open_.store(true, std::memory_order_release);
    return 0;
}

// The order matters: streams need the container, and the header needs the codec parameters copied
// into the streams after the codecs are opened.
int CVideoEncoder::openLocked(const VideoEncoderParams& params) {
    if (const int r = checkParameters(params); r != 0) {
        return r;
    }
    const AVCodec* codec = nullptr;
    if (const int r = chooseEncoder(params, codec); r != 0) {
        return r;
    }
    if (const int r = createContainer(params); r != 0) {
        return r;
    }
    if (const int r = addStreams(params, codec); r != 0) {
        return r;
    }
    if (video_codec_ != nullptr) {
        if (const int r = openVideo(params, codec); r != 0) {
            return r;
        }
    }
    if (audio_codec_ != nullptr) {
        if (const int r = openAudio(); r != 0) {
            return r;
        }
    }
    packet_ = av_packet_alloc();
    if (packet_ == nullptr) {
        return kEncoderVideoFrameAllocation;
    }
    return writeHeader(params);
}

int CVideoEncoder::checkParameters(const VideoEncoderParams& params) {
    // av_image_check_size rejects sizes whose picture buffers could not be sized.
    if (params.width <= 0 || params.height <= 0 || params.frame_rate <= 0 ||
        av_image_check_size(params.width, params.height, 0, nullptr) < 0) {
        return kEncoderStreamParameters;
    }
    return 0;
}

int CVideoEncoder::chooseEncoder(const VideoEncoderParams& params, const AVCodec*& codec) {
    // family_ is set from the name before the codec is looked up; its container, options, pixel
    // format and B-frame rules are used in later steps.
    family_ = encoderFamily(params.encoder_name);
    codec = avcodec_find_encoder_by_name(params.encoder_name.c_str());
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
        log("No video encoder named '%s'\n", params.encoder_name.c_str());
        return kEncoderUnknownName;
    }
    return 0;
}

int CVideoEncoder::createContainer(const VideoEncoderParams& params) {
    // The container name comes from family_; FFmpeg guesses the format from the output path when
    // no name is given.
    const int allocated = avformat_alloc_output_context2(&output_, nullptr, family_.container,
                                                         params.output_path.c_str());
    if (allocated < 0 || output_ == nullptr) {
        return kEncoderNoOutputContext;
    }
    return 0;
}

int CVideoEncoder::addStreams(const VideoEncoderParams& params, const AVCodec* codec) {
    if ((params.streams & kVideoStream) != 0) {
        if (const int r = addVideoStream(codec); r != 0) {
            return r;
        }
    }
    // Audio is added only when the container has a default audio codec; otherwise the file holds
    // only video and encodeAudio() reports kEncoderNoStreamEncoder.
    if ((params.streams & kAudioStream) != 0 && output_->oformat->audio_codec != AV_CODEC_ID_NONE) {
        if (const int r = addAudioStream(); r != 0) {
            return r;
        }
    }
    return 0;
}

int CVideoEncoder::openVideo(const VideoEncoderParams& params, const AVCodec* codec) {
    AVDictionary* options = nullptr;
    // Only families that take a thread option get it; avcodec_open2 consumes the entries it knows
    // and the rest are freed here.
    if (family_.threads_option) {
        av_dict_set_int(&options, "threads", params.threads, 0);
    }
    for (const auto& [key, value] : family_.options) {
        av_dict_set(&options, key.c_str(), value.c_str(), 0);
    }
    const int opened = avcodec_open2(video_codec_, codec, &options);
    av_dict_free(&options);
    log("finally=%i\n", opened);
    if (opened < 0) {
        log("Could not open video codec: %s\n", ffmpegErrorText(opened).c_str());
        return kEncoderOpenVideoCodec;
    }
    video_frame_ = av_frame_alloc();
    if (video_frame_ == nullptr) {
        return kEncoderVideoFrameAllocation;
    }
    // The frame takes the opened codec's format and size, with buffers aligned to 32 bytes.
    video_frame_->format = video_codec_->pix_fmt;
    video_frame_->width = params.width;
    video_frame_->height = params.height;
    if (av_frame_get_buffer(video_frame_, 32) < 0) {
        return kEncoderVideoFrameAllocation;
    }
    // Copying the parameters after opening gives the stream the settings the codec chose, which
    // writeHeader() needs.
    if (avcodec_parameters_from_context(video_stream_->codecpar, video_codec_) < 0) {
        return kEncoderStreamParameters;
    }
    return createConverter(params);
}

int CVideoEncoder::createConverter(const VideoEncoderParams& params) {
    // Input and output have the same size; only the pixel layout changes, BGRA when export_input
    // is set and BGR24 otherwise.
    converter_ = sws_getContext(
        params.width, params.height, params.export_input ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24,
        params.width, params.height, video_codec_->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (converter_ == nullptr) {
        return kEncoderInputConversion;
    }
    // The mirror buffer holds one picture: 1920 wide in BGR gives 5760 bytes a row, times 1080
    // rows is 6220800 bytes.
    const size_t line = static_cast<size_t>(params.width) * (params.export_input ? 4 : 3);
    if (!mirror_buffer_.allocate(line * params.height)) {
        return kEncoderVideoFrameAllocation;
    }
    return 0;
}

int CVideoEncoder::writeHeader(const VideoEncoderParams& params) {
    // Formats with AVFMT_NOFILE write no file of their own; file_opened_ tells freeAll() whether
    // pb must be closed.
    if ((output_->oformat->flags & AVFMT_NOFILE) == 0) {
        const int opened = avio_open(&output_->pb, params.output_path.c_str(), AVIO_FLAG_WRITE);
        if (opened < 0) {
            log("Could not open '%s': %s\n", params.output_path.c_str(),
                ffmpegErrorText(opened).c_str());
            return kEncoderOpenFile;
        }
        file_opened_ = true;
    }
    const int header = avformat_write_header(output_, nullptr);
    if (header < 0) {
        log("Error occurred when opening output file: %s\n", ffmpegErrorText(header).c_str());
        return kEncoderWriteHeader;
    }
    header_written_ = true;
    return 0;
}

int CVideoEncoder::addVideoStream(const AVCodec* codec) {
    video_stream_ = avformat_new_stream(output_, nullptr);
    if (video_stream_ == nullptr) {
        return kEncoderStreamCreation;
    }
    video_codec_ = avcodec_alloc_context3(codec);
    if (video_codec_ == nullptr) {
        return kEncoderContextAllocation;
    }
    AVCodecContext* c = video_codec_;
    c->codec_id = codec->id;
    c->bit_rate = params_.bit_rate;
    c->width = params_.width;
    c->height = params_.height;
    // A time base of 1/frame_rate makes a pts count pictures: at 30 fps pts 90 is at 3 s.
    c->time_base = AVRational{1, params_.frame_rate};
    video_stream_->time_base = c->time_base;
    c->framerate = AVRational{params_.frame_rate, 1};
    c->gop_size = params_.gop;
    c->thread_count = params_.threads;
    // If the codec lists formats without the preferred one, its first listed format is used;
    // supportsPixelFormat() accepts any format when there is no list, so pix_fmts[0] is read only
    // when a list exists.
    AVPixelFormat format = family_.nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    if (!supportsPixelFormat(codec, format)) {
        // An encoder outside the table (MJPEG takes full-range YUV only).
        format = codec->pix_fmts[0];
    }
    c->pix_fmt = format;
    // Family 0 sets MPEG-2 to at most two B frames and MPEG-1 to macroblock decision mode 2; other
    // codecs in that family keep their defaults.
    if (family_.family == 0) {
        if (codec->id == AV_CODEC_ID_MPEG2VIDEO) {
            c->max_b_frames = 2;
        } else if (codec->id == AV_CODEC_ID_MPEG1VIDEO) {
            c->mb_decision = 2;
        }
    } else {
        // B frames are used only when the family allows them, with the count from the parameters.
        c->max_b_frames = family_.uses_b_frames ? params_.b_frames : 0;
        if (c->max_b_frames > 0) {
            c->has_b_frames = 1;
        }
        c->profile = family_.profile;
    }
    c->qmin = params_.qmin;
    c->qmax = params_.qmax;
    c->global_quality = 0;
    // Containers that store the codec headers once ask the codec to put them in its extradata.
    if ((output_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return 0;
}

int CVideoEncoder::addAudioStream() {
    // The audio stream is always encoded as MP3.
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (codec == nullptr) {
        return kEncoderNoStreamEncoder;
    }
    audio_stream_ = avformat_new_stream(output_, nullptr);
    if (audio_stream_ == nullptr) {
        return kEncoderStreamCreation;
    }
    audio_codec_ = avcodec_alloc_context3(codec);
    if (audio_codec_ == nullptr) {
        return kEncoderContextAllocation;
    }
    AVCodecContext* c = audio_codec_;
    // The codec's first listed sample format is used; the export sample rate is kept only if the
    // codec lists it, else its first rate.
    c->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    c->bit_rate = kExportAudioBitRate;
    c->sample_rate = kExportAudioSampleRate;
    if (codec->supported_samplerates != nullptr) {
        bool found = false;
        for (const int* r = codec->supported_samplerates; *r != 0; ++r) {
            found = found || *r == kExportAudioSampleRate;
        }
        if (!found) {
            c->sample_rate = codec->supported_samplerates[0];
        }
    }
    // Stereo is used when the codec lists it or lists no layouts; otherwise the codec's first
    // listed layout is used.
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const AVChannelLayout* layout = &stereo;
    if (codec->ch_layouts != nullptr) {
        layout = &codec->ch_layouts[0];
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l) {
            if (av_channel_layout_compare(l, &stereo) == 0) {
                layout = &stereo;
                break;
            }
        }
    }
    if (av_channel_layout_copy(&c->ch_layout, layout) < 0) {
        return kEncoderAudioParameters;
    }
    // A time base of one sample makes audio pts count samples.
    c->time_base = AVRational{1, c->sample_rate};
    audio_stream_->time_base = c->time_base;
    if ((output_->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return 0;
}

int CVideoEncoder::openAudio() {
    AVCodecContext* c = audio_codec_;
    const int opened = avcodec_open2(c, c->codec, nullptr);
    if (opened < 0) {
        log("Could not open audio codec: %s\n", ffmpegErrorText(opened).c_str());
        return kEncoderOpenAudioCodec;
    }
    // The codec's fixed frame size is used; a codec taking any size, or giving none, gets 2000
    // samples a frame.
    const int frame_size =
        (c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || c->frame_size <= 0
            ? 2000
            : c->frame_size;
    audio_frame_ = av_frame_alloc();
    if (audio_frame_ == nullptr) {
        return kEncoderAudioFrameAllocation;
    }
    audio_frame_->format = c->sample_fmt;
    audio_frame_->sample_rate = c->sample_rate;
    audio_frame_->nb_samples = frame_size;
    if (av_channel_layout_copy(&audio_frame_->ch_layout, &c->ch_layout) < 0 ||
        av_frame_get_buffer(audio_frame_, 0) < 0) {
        return kEncoderAudioBufferAllocation;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The resampler turns interleaved 16-bit stereo at the export rate into the codec's layout,
    // sample format and rate.
    if (swr_alloc_set_opts2(&resampler_, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo,
                            AV_SAMPLE_FMT_S16, kExportAudioSampleRate, 0, nullptr) < 0 ||
        resampler_ == nullptr) {
        return kEncoderResamplerAllocation;
    }
    if (swr_init(resampler_) < 0) {
        return kEncoderResamplerInit;
    }
    // The FIFO starts at room for four frames and grows on write when more is needed.
    audio_fifo_ = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, frame_size * 4);
    if (audio_fifo_ == nullptr) {
        return kEncoderAudioBufferAllocation;
    }
    if (avcodec_parameters_from_context(audio_stream_->codecpar, c) < 0) {
        return kEncoderAudioParameters;
    }
    return 0;
}

int CVideoEncoder::encodeFrame(const uint8_t* pixels, int64_t pts) {
    if (!open_.load(std::memory_order_acquire) || video_codec_ == nullptr) {
        return error_.load() != 0 ? error_.load() : kEncoderNoOutputContext;
    }
    // Only one call encodes at a time; a concurrent caller gets the current error back without
    // encoding, and ClearBusy releases the flag on every return.
    if (busy_.exchange(true)) {
        return error_.load();
    }
    struct ClearBusy {
        std::atomic<bool>& flag;
        ~ClearBusy() { flag.store(false); }
    } clear_busy{busy_};
    if (error_.load() != 0) {
        return error_.load();
    }
    if (pixels == nullptr) {
        return fail(kEncoderInputConversion);
    }
    // The encoder may still reference the frame's buffers from the last picture, so they are made
    // writable before being overwritten.
    if (const int r = av_frame_make_writable(video_frame_); r < 0) {
        return fail(kEncoderVideoFrameNotWritable, r);
    }
    const int line = params_.width * (params_.export_input ? 4 : 3);
    const uint8_t* source = pixels;
    // Flipping copies rows bottom up: buffer row y takes source row height - 1 - y, so with height
    // 1080 row 0 takes row 1079.
    if (mirror_.load(std::memory_order_relaxed)) {
        for (int y = 0; y < params_.height; ++y) {
            std::memcpy(mirror_buffer_.data() + static_cast<size_t>(y) * line,
                        pixels + static_cast<size_t>(params_.height - 1 - y) * line, line);
        }
        source = mirror_buffer_.data();
    }
    const uint8_t* planes[4] = {source, nullptr, nullptr, nullptr};
    const int strides[4] = {line, 0, 0, 0};
    sws_scale(converter_, planes, strides, 0, params_.height, video_frame_->data,
              video_frame_->linesize);
    // The caller's pts is in the codec's time base of one frame.
    video_frame_->pts = pts;
    const int sent = avcodec_send_frame(video_codec_, video_frame_);
    if (sent < 0) {
        log("Error sending a frame for encoding %i (%s)\n", sent, ffmpegErrorText(sent).c_str());
        return fail(kEncoderVideoPacketWrite, sent);
    }
    return drainVideo();
}

int CVideoEncoder::drainVideo() {
    for (;;) {
        const int received = avcodec_receive_packet(video_codec_, packet_);
        // EAGAIN means the encoder needs more pictures and EOF follows a flush; both end the loop
        // with the stored error, 0 when there is none.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return error_.load();
        }
        if (received < 0) {
            return fail(kEncoderVideoEncoding, received);
        }
        // Each packet keeps the stamps the encoder gave it: an encoder may
        // hand a picture out later than the one sent just now. Every picture
        // lasts one frame (in the codec's time base); without a duration the
        // container gives the last picture none, and the file ends a frame early.
        if (packet_->duration <= 0) {
            packet_->duration = 1;
        }
        // The muxer may change the stream's time base when writing the header: at 25 fps with a
        // 1/12800 stream base, pts 10 becomes 5120 and duration 1 becomes 512.
        av_packet_rescale_ts(packet_, video_codec_->time_base, video_stream_->time_base);
        packet_->stream_index = video_stream_->index;
        const int written = av_write_frame(output_, packet_);
        av_packet_unref(packet_);
        if (written < 0) {
            return fail(kEncoderVideoPacketWrite, written);
        }
        video_packets_.fetch_add(1, std::memory_order_relaxed);
    }
}

int CVideoEncoder::encodeAudio(const int16_t* samples, int frames) {
    if (!open_.load(std::memory_order_acquire) || audio_codec_ == nullptr) {
        return error_.load() != 0 ? error_.load() : kEncoderNoStreamEncoder;
    }
    if (error_.load() != 0 || frames <= 0 || samples == nullptr) {
        return error_.load();
    }
    // The estimate covers these frames plus what the resampler still holds; the output buffer only
    // grows, when a larger batch needs it.
    const int needed = swr_get_out_samples(resampler_, frames);
    if (needed > converted_capacity_) {
        if (converted_audio_ != nullptr) {
            av_freep(&converted_audio_[0]);
            av_freep(&converted_audio_);
        }
        converted_capacity_ = 0;
        if (av_samples_alloc_array_and_samples(&converted_audio_, nullptr,
                                               audio_codec_->ch_layout.nb_channels, needed,
                                               audio_codec_->sample_fmt, 0) < 0) {
            return fail(kEncoderAudioBufferAllocation);
        }
        converted_capacity_ = needed;
    }
    const uint8_t* input[1] = {reinterpret_cast<const uint8_t*>(samples)};
    const int converted =
        swr_convert(resampler_, converted_audio_, converted_capacity_, input, frames);
    if (converted < 0) {
        return fail(kEncoderResampling, converted);
    }
    // A short write means the FIFO could not grow.
    if (av_audio_fifo_write(audio_fifo_, reinterpret_cast<void**>(converted_audio_), converted) <
        converted) {
        return fail(kEncoderAudioBufferAllocation);
    }
    return sendAudioFrames(false);
}

int CVideoEncoder::sendAudioFrames(bool flush) {
    // Only whole frames are sent unless flushing, when the remainder is sent too.
    const int frame_size = audio_frame_->nb_samples;
    while (av_audio_fifo_size(audio_fifo_) >= frame_size ||
           (flush && av_audio_fifo_size(audio_fifo_) > 0)) {
        if (const int r = av_frame_make_writable(audio_frame_); r < 0) {
            return fail(kEncoderAudioFrameNotWritable, r);
        }
        const int available = av_audio_fifo_size(audio_fifo_);
        const int take = available < frame_size ? available : frame_size;
        av_audio_fifo_read(audio_fifo_, reinterpret_cast<void**>(audio_frame_->data), take);
        if (take < frame_size) {
            // The last frame is padded with silence to the codec's size.
            av_samples_set_silence(audio_frame_->data, take, frame_size - take,
                                   audio_codec_->ch_layout.nb_channels, audio_codec_->sample_fmt);
        }
        // pts counts samples already sent: frames of 1152 samples get pts 0, 1152, 2304.
        audio_frame_->pts = audio_samples_written_;
        audio_samples_written_ += frame_size;
        const int sent = avcodec_send_frame(audio_codec_, audio_frame_);
        if (sent < 0) {
            return fail(kEncoderAudioEncoding, sent);
        }
        if (const int r = drainAudio(); r != 0) {
            return r;
        }
    }
    if (flush) {
        // The null frame starts draining, so drainAudio() collects the remaining packets until
        // EOF.
        avcodec_send_frame(audio_codec_, nullptr);
        return drainAudio();
    }
    return error_.load();
}

int CVideoEncoder::drainAudio() {
    for (;;) {
        const int received = avcodec_receive_packet(audio_codec_, packet_);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return error_.load();
        }
        if (received < 0) {
            return fail(kEncoderAudioEncoding, received);
        }
        av_packet_rescale_ts(packet_, audio_codec_->time_base, audio_stream_->time_base);
        packet_->stream_index = audio_stream_->index;
        const int written = av_write_frame(output_, packet_);
        av_packet_unref(packet_);
        if (written < 0) {
            return fail(kEncoderAudioPacketWrite, written);
        }
    }
}

int CVideoEncoder::close() {
    std::lock_guard lock(mutex_);
    // The exchange lets only one call finish the file; after an error the encoders are not
    // drained, but a written header still gets its trailer.
    if (open_.exchange(false)) {
        if (video_codec_ != nullptr && error_.load() == 0) {
            if (avcodec_send_frame(video_codec_, nullptr) >= 0) {
                drainVideo();
            }
        }
        if (audio_codec_ != nullptr && error_.load() == 0) {
            sendAudioFrames(true);
        }
        if (header_written_) {
            const int trailer = av_write_trailer(output_);
            if (trailer < 0) {
                fail(kEncoderVideoPacketWrite, trailer);
            }
        }
    }
    // freeAll() also runs when nothing was open, after which every pointer is null.
    freeAll();
    return error_.load();
}

void CVideoEncoder::freeAll() {
    // These FFmpeg free calls accept null and set the pointers to null, so a partly built setup
    // can be freed.
    avcodec_free_context(&video_codec_);
    avcodec_free_context(&audio_codec_);
    av_frame_free(&video_frame_);
    av_frame_free(&audio_frame_);
    av_packet_free(&packet_);
    sws_freeContext(converter_);
    converter_ = nullptr;
    swr_free(&resampler_);
    if (audio_fifo_ != nullptr) {
        av_audio_fifo_free(audio_fifo_);
        audio_fifo_ = nullptr;
    }
    // The sample data, held through element 0, is freed before the pointer array.
    if (converted_audio_ != nullptr) {
        av_freep(&converted_audio_[0]);
        av_freep(&converted_audio_);
    }
    converted_capacity_ = 0;
    audio_samples_written_ = 0;
    // pb is closed only when writeHeader() opened it, then the context itself is freed.
    if (output_ != nullptr) {
        if (file_opened_) {
            avio_closep(&output_->pb);
        }
        avformat_free_context(output_);
        output_ = nullptr;
    }
    file_opened_ = false;
    header_written_ = false;
    video_stream_ = nullptr;
    audio_stream_ = nullptr;
    mirror_buffer_.reset();
}

} // namespace sonavirex::video
