/*
 * Names the sticky error codes the decoder reports: 0 for success and distinct negative values
 * from -202 to -226, with -210 to -213 unused. The values are plain ints, so any code that stores
 * or compares them relies on them staying fixed.
 */
#pragma once

namespace sonavirex::video {

// The decoder's sticky error codes ("Decoder Error: %i (%i)" logs each once).
enum DecoderError : int {
    kDecoderOk = 0,
    kDecoderHwDeviceCreate = -202,
    kDecoderSendPacketHw = -203,
    kDecoderFrameAllocation = -204,
    kDecoderHwTransfer = -205,
    kDecoderPictureAllocation = -206,
    kDecoderPictureFill = -207,
    kDecoderSendPacket = -208,
    kDecoderReceiveFrame = -209,
    kDecoderOpenFile = -214,
    kDecoderStreamInfo = -215,
    kDecoderNoVideoStream = -216,
    kDecoderNoDecoder = -217,
    kDecoderOpenDecoder = -218,
    kDecoderHwDeviceCreateReported = -219,
    kDecoderPacketAllocation = -220,
    kDecoderFrameAllocationAtOpen = -221,
    kDecoderNoHwConfig = -222,
    kDecoderOpenException = -223,
    kDecoderStreamInfoException = -224,
    kDecoderSeek = -225,
    kDecoderClosed = -226,
};

} // namespace sonavirex::video
