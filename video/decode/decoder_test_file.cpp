/*
 * Writes the short test clip that decoding modes are checked against, and tries decoding it.
 * writeDecoderTestFile encodes eight pictures with the project's encoder, trying libx264 and then
 * mpeg4, under a temporary ".avi" name and renames the result into place. decodesTestFile opens a
 * file with FFmpeg and sets up a decoder for its best video stream, with a hardware device when
 * the mode asks for one. It then reads packets until one picture decodes, and DecodeTest frees
 * whatever was allocated on every return.
 */
#include "video/decode/decoder_test_file.h"

#include "video/decode/hardware_decoding.h"
#include "video/encode/cvideo_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/hwcontext.h>
}

#include <cstdio>
#include <vector>

namespace sonavirex::video {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kPictures = 8;

// Frees everything the decode test opened, on every way out.
struct DecodeTest {
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVBufferRef* device = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Each free tolerates a null member, so an early return frees only what was allocated.
    ~DecodeTest() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        av_buffer_unref(&device);
        avformat_close_input(&input);
    }
};

// Only a zero return with a positive width counts as a picture; EAGAIN, end of stream and errors
// all give false.
bool receivedPicture(AVCodecContext* decoder, AVFrame* frame) {
    return avcodec_receive_frame(decoder, frame) == 0 && frame->width > 0;
}

} // namespace

bool writeDecoderTestFile(const std::string& path) {
    // The container is chosen by the name's extension: write an ".avi" and
    // give it its own name after.
    const std::string written = path + ".avi";
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3);
    // If an encoder does not open, or its file does not close or rename, the next encoder is
    // tried; the function returns false only after both have failed.
    for (const char* name : {"libx264", "mpeg4"}) {
        VideoEncoderParams params;
        params.width = kWidth;
        params.height = kHeight;
        params.frame_rate = 10;
        params.gop = kPictures;
        params.bit_rate = 200'000;
        params.output_path = written;
        params.encoder_name = name;
        CVideoEncoder encoder;
        if (encoder.open(params) != 0) {
            continue;
        }
        for (int i = 0; i < kPictures; ++i) {
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    // The bar is an 8-pixel column that moves one step per picture, so picture 3
                    // paints x 24 to 31; the 64-pixel width holds exactly the eight positions.
                    const bool bar = (x / 8) == i;
                    uint8_t* pixel = &picture[(size_t(y) * kWidth + size_t(x)) * 3];
                    pixel[0] = bar ? 240 : uint8_t(x * 3);
                    pixel[1] = bar ? 240 : uint8_t(y * 4);
                    pixel[2] = bar ? 16 : 128;
                }
            }
            encoder.encodeFrame(picture.data(), i);
        }
        if (encoder.close() == 0 && std::rename(written.c_str(), path.c_str()) == 0) {
            return true;
        }
        std::remove(written.c_str());
    }
    return false;
}

bool decodesTestFile(const std::string& path, int mode) {
    DecodeTest t;
    if (avformat_open_input(&t.input, path.c_str(), nullptr, nullptr) != 0 ||
        avformat_find_stream_info(t.input, nullptr) < 0) {
        return false;
    }
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(t.input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || codec == nullptr) {
        return false;
    }
    t.decoder = avcodec_alloc_context3(codec);
    if (t.decoder == nullptr ||
        avcodec_parameters_to_context(t.decoder, t.input->streams[stream]->codecpar) < 0) {
        return false;
    }
    if (mode != 0) {
        const auto type = static_cast<AVHWDeviceType>(hardwareDeviceType(mode));
        if (type == AV_HWDEVICE_TYPE_NONE ||
            av_hwdevice_ctx_create(&t.device, type, nullptr, nullptr, 0) != 0) {
            return false;
        }
        // The decoder takes its own reference, so the decoder and t.device each release theirs in
        // the destructor.
        t.decoder->hw_device_ctx = av_buffer_ref(t.device);
    }
    if (avcodec_open2(t.decoder, codec, nullptr) != 0) {
        return false;
    }
    t.packet = av_packet_alloc();
    t.frame = av_frame_alloc();
    if (t.packet == nullptr || t.frame == nullptr) {
        return false;
    }
    while (av_read_frame(t.input, t.packet) == 0) {
        const bool ours = t.packet->stream_index == stream;
        // Packets of other streams are not sent and count as success, so an audio packet never
        // fails the test.
        const int sent = ours ? avcodec_send_packet(t.decoder, t.packet) : 0;
        av_packet_unref(t.packet);
        // EAGAIN means frames must be taken out first, which the receive below does, so it does
        // not count as a failure.
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            return false;
        }
        if (ours && receivedPicture(t.decoder, t.frame)) {
            return true;
        }
    }
    // Sending null puts the decoder into draining, so a picture it still holds can come out.
    avcodec_send_packet(t.decoder, nullptr); // drain
    return receivedPicture(t.decoder, t.frame);
}

} // namespace sonavirex::video
