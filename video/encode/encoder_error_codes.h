/*
 * Lists the distinct codes an encoder keeps as its sticky error, so a logged retcode identifies
 * the step that failed.
 */
#pragma once

namespace sonavirex::video {

// The encoder's sticky error codes: the first one stays and Close returns it.
enum EncoderError : int {
    // This is the only zero value; testEncoder and openRecordingEncoder treat every other value as
    // a failure.
    kEncoderOk = 0,
    kEncoderNoStreamEncoder = -101,
    kEncoderStreamCreation = -102,
    kEncoderContextAllocation = -103,
    kEncoderAudioFrameAllocation = -104,
    kEncoderAudioBufferAllocation = -105,
    kEncoderAudioFrameNotWritable = -110,
    kEncoderResampling = -111,
    kEncoderAudioEncoding = -112,
    kEncoderAudioPacketWrite = -113,
    kEncoderOpenVideoCodec = -116,
    kEncoderVideoFrameAllocation = -117,
    kEncoderTemporaryFrameAllocation = -118,
    kEncoderStreamParameters = -119,
    kEncoderVideoFrameNotWritable = -120,
    kEncoderTemporaryConversion = -121,
    kEncoderVideoEncoding = -122,
    kEncoderVideoPacketWrite = -123,
    kEncoderNoOutputContext = -124,
    kEncoderOpenFile = -125,
    kEncoderWriteHeader = -126,
    kEncoderInputConversion = -127,
    kEncoderUnknownName = -128,
    // These four codes are positive, unlike the rest, so a failure is any nonzero value rather
    // than any negative one.
    kEncoderResamplerInit = 147,
    kEncoderResamplerAllocation = 148,
    kEncoderAudioParameters = 149,
    kEncoderOpenAudioCodec = 150,
};

} // namespace sonavirex::video
