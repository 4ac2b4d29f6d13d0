/*
 * Runs the codec tests at startup, guarded by keys in the ini's "Test" section. Each guarded test
 * first writes its key and setting as 0, and back as 1 only when the pass took less than its
 * limit. The decoder test is guarded only after an encoder test that ran and finished in time.
 * After that, testDecoders is called unguarded, returning at once if it already ran, and a stored
 * accelerator that did not pass is replaced.
 */
#include "app/setup/startup_codec_tests.h"

#include "infra/ini/ini_file.h"
#include "infra/log/diagnostic_log.h"

namespace sonavirex::app {
namespace {

void storeTestKey(const CodecTestPlaces& places, const char* key, int value) {
    // An empty ini path skips writing. A failed write is only logged, and the test still runs.
    if (!places.ini_path.empty() && !iniWriteInt(places.ini_path, "Test", key, value)) {
        log("Test key '%s' could not be written to '%s'\n", key, places.ini_path.c_str());
    }
}

} // namespace

void runStartupCodecTests(CodecAvailability& codecs, SettingsValues& settings,
                          const CodecTestPlaces& places, const CodecTestLimits& limits) {
    if (settings.encoders_test != 0 && !codecs.encodersTested()) {
        // Written as 0 before the test starts, so a hang or crash inside testEncoders leaves the
        // key at 0 for the next start.
        settings.encoders_test = 0;
        storeTestKey(places, "EncodersTest", 0);
        codecs.testEncoders(places.scratch_folder);
        // A slow pass leaves the key at 0 and skips the guarded decoder test.
        if (codecs.encoderTestMs() < limits.encoders_ms) {
            settings.encoders_test = 1;
            storeTestKey(places, "EncodersTest", 1);
            settings.decoders_test = 0;
            storeTestKey(places, "DecodersTest", 0);
            codecs.testDecoders(places.program_folder);
            if (codecs.decoderTestMs() < limits.decoders_ms) {
                settings.decoders_test = 1;
                storeTestKey(places, "DecodersTest", 1);
            }
        }
    }
    // Reached also when the guard skipped everything, so an accelerator is always checked against
    // a finished decoder pass.
    codecs.testDecoders(places.program_folder);
    const int usable = codecs.usableAccelerator(settings.decoder_hw_accel);
    if (usable != settings.decoder_hw_accel) {
        log("Decoder HWaccel %i did not pass its test: %i\n", settings.decoder_hw_accel, usable);
        settings.decoder_hw_accel = usable;
    }
}

} // namespace sonavirex::app
