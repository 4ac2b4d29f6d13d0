#pragma once

// The codec availability tests while the main window is being created. The
// "Test" keys guard against a test that hangs or crashes the program: each
// key is written as 0 before its test and back as 1 only when the test ended
// in time, so a start after a failed one skips it (the Setup dialog runs it
// later on demand).

#include "app/setup/codec_availability.h"
#include "infra/settings/settings_values.h"

#include <string>

namespace sonavirex::app {

struct CodecTestPlaces {
    std::string ini_path;       // where the "Test" keys are kept (empty: not kept)
    std::string scratch_folder; // the encoder test's scratch file
    std::string program_folder; // where the decoder test clip lies
};

struct CodecTestLimits {
    double encoders_ms = 5000.0;
    double decoders_ms = 3000.0;
};

// With "EncodersTest" not 0: the encoder test (key 0 while it runs, 1 after
// when it took less than its limit), and only then the decoder test guarded
// by "DecodersTest" likewise. The decoder test runs anyway if it has not run
// yet, and a stored accelerator that did not pass becomes 0.
void runStartupCodecTests(CodecAvailability& codecs, SettingsValues& settings,
                          const CodecTestPlaces& places, const CodecTestLimits& limits = {});

} // namespace sonavirex::app
