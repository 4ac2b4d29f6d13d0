#pragma once

// The short clip the decoding accelerators are tried on: "SXAVITST.DT" beside
// the program, written by our own encoder (at build time, and by the tests).
// An accelerator is offered only when a decoder with it opens and decodes
// that clip; without the clip, opening the accelerator's device suffices.

#include <string>

namespace sonavirex::video {

inline constexpr const char* kDecoderTestFileName = "SXAVITST.DT";

// Eight 64x48 pictures of a moving bar, H.264 when libx264 is present, else
// MPEG-4 part 2. False (and no file left) when no encoder opens or the file
// cannot be written.
bool writeDecoderTestFile(const std::string& path);

// True when the file's video stream opens with a decoder in the given mode (0
// software, 1-5 a hardware device, hardware_decoding.h) and at least one
// picture comes out of it.
bool decodesTestFile(const std::string& path, int mode);

} // namespace sonavirex::video
