/*
 * Header-only test helper that decodes a whole media file with FFmpeg. decodeAll opens the input,
 * reads stream info, and picks the best video and audio streams. It builds a single-threaded
 * decoder for each stream it finds and sends every packet to the decoder of its stream. At end of
 * file it drains each decoder with a null packet. Video frames become packed BGR pictures, audio
 * frames only add to a sample count, and the stream metadata is returned alongside.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace sonavirex::test {

struct DecodedPicture {
    int64_t pts = 0; // best-effort time stamp in the stream's time base
    // True when the decoder marked the frame as a key frame.
    bool key = false;
    std::vector<uint8_t> bgr;
};

struct DecodedFile {
    // This is set only after the file opened and its stream info was read. Otherwise every other
    // field keeps its default.
    bool ok = false;
    std::string format_name;
    std::string video_codec;
    int width = 0;
    int height = 0;
    // The time base of the video stream; picture pts values are counted in these units.
    AVRational time_base{0, 1};
    std::vector<DecodedPicture> pictures;
    // The audio stream, when there is one.
    std::string audio_codec;
    int64_t audio_bit_rate = 0;
    int audio_sample_rate = 0;
    int audio_channels = 0;
    // The sum of nb_samples over every decoded audio frame, which is samples per channel.
    int64_t audio_samples = 0;
};

// Decodes every picture of a file with FFmpeg directly (the oracle for the
// encoder's output), converted to packed BGR.
inline DecodedFile decodeAll(const std::string& path) {
    DecodedFile out;
    AVFormatContext* input = nullptr;
    // On failure the empty result goes back with ok still false.
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) {
        return out;
    }
    if (avformat_find_stream_info(input, nullptr) < 0) {
        avformat_close_input(&input);
        return out;
    }
    out.format_name = input->iformat->name;
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Slot 0 holds the video decoder and slot 1 the audio decoder. A stream that is missing leaves
    // its slot null, and every later loop skips it.
    AVCodecContext* contexts[2] = {nullptr, nullptr};
    const int streams[2] = {video, audio};
    for (int i = 0; i < 2; ++i) {
        if (streams[i] < 0) {
            continue;
        }
        const AVCodecParameters* par = input->streams[streams[i]]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        contexts[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(contexts[i], par);
        contexts[i]->thread_count = 1;
        avcodec_open2(contexts[i], codec, nullptr);
    }
    if (video >= 0) {
        out.video_codec = avcodec_get_name(input->streams[video]->codecpar->codec_id);
        out.width = input->streams[video]->codecpar->width;
        out.height = input->streams[video]->codecpar->height;
        out.time_base = input->streams[video]->time_base;
    }
    if (audio >= 0) {
        const AVCodecParameters* par = input->streams[audio]->codecpar;
        out.audio_codec = avcodec_get_name(par->codec_id);
        out.audio_bit_rate = par->bit_rate;
        out.audio_sample_rate = par->sample_rate;
        out.audio_channels = par->ch_layout.nb_channels;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    // receive pulls every frame the decoder has ready. Audio frames are only counted; video frames
    // are converted and stored.
    auto receive = [&](int which) {
        while (avcodec_receive_frame(contexts[which], frame) == 0) {
            if (which == 1) {
                out.audio_samples += frame->nb_samples;
                continue;
            }
            DecodedPicture picture;
            picture.pts = frame->best_effort_timestamp;
            picture.key = frame->key_frame != 0;
            picture.bgr.resize(static_cast<size_t>(frame->width) * frame->height * 3);
            // The cached context is reused while the size and pixel format stay the same, and
            // rebuilt when they change.
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), frame->width,
                                       frame->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr,
                                       nullptr, nullptr);
            // A single packed plane with stride width × 3 and no padding, so the picture buffer is
            // exactly width × height × 3 bytes.
            uint8_t* planes[4] = {picture.bgr.data(), nullptr, nullptr, nullptr};
            int strides[4] = {frame->width * 3, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
            out.pictures.push_back(std::move(picture));
        }
    };
    while (av_read_frame(input, packet) >= 0) {
        for (int i = 0; i < 2; ++i) {
            // Packets go only to the decoder of their own stream, and empty packets are skipped.
            if (contexts[i] != nullptr && packet->stream_index == streams[i] && packet->size > 0) {
                avcodec_send_packet(contexts[i], packet);
                receive(i);
            }
        }
        av_packet_unref(packet);
    }
    for (int i = 0; i < 2; ++i) {
        if (contexts[i] != nullptr) {
            // A null packet switches the decoder to draining, so frames it still holds, such as
            // those delayed by b-frames, come out before it is freed.
            avcodec_send_packet(contexts[i], nullptr);
            receive(i);
            avcodec_free_context(&contexts[i]);
        }
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&input);
    // ok is true even when the file had no video or audio stream.
    out.ok = true;
    return out;
}

} // namespace sonavirex::test
