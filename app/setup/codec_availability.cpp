/*
 * Finds which video encoders and decoding accelerators work, and keeps the results in two tables.
 * Every entry starts marked as working. A test pass visits only the entries still marked,
 * overwrites each mark with its test result, and logs the start, end and time of every test.
 * testEncoders and testDecoders each run at most once per object, and each stores its pass's total
 * time for a caller to compare with a limit. usableAccelerator then keeps a stored accelerator id
 * only when its entry passed.
 */
#include "app/setup/codec_availability.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"
#include "video/decode/decoder_test_file.h"
#include "video/decode/hardware_decoding.h"
#include "video/encode/encoder_registry.h"

#include <filesystem>

namespace sonavirex::app {
namespace {

// Fractional milliseconds from a steadyTicks start value.
double msSince(int64_t start) {
    return double(platform::steadyTicks() - start) / double(platform::kTicksPerMs);
}

} // namespace

CodecAvailability& CodecAvailability::instance() {
    // A function-local static, built on the first call and shared by every later caller.
    static CodecAvailability tables;
    return tables;
}

// List order is the order of the Setup lists and of the test runs. Accelerator id 0 is the CPU
// entry that usableAccelerator falls back to.
CodecAvailability::CodecAvailability()
    : encoders_{{"h264_nvenc", "H.264 HW GPU nVIDIA"}, {"h264_amf", "H.264 HW GPU AMD"},
                {"h264_qsv", "H.264 HW GPU INTEL"},    {"hevc_nvenc", "H.265 HW GPU nVIDIA"},
                {"hevc_amf", "H.265 HW GPU AMD"},      {"hevc_qsv", "H.265 HW GPU INTEL"},
                {"libx264", "H.264 SW CPU"},           {"libx265", "H.265 SW CPU"}},
      accelerators_{
          {0, "NONE (CPU)"}, {1, "CUDA (GPU)"}, {2, "DXVA2 (GPU)"}, {3, "D3D11VA (GPU)"}} {}

void CodecAvailability::testEncoders(const std::string& folder) {
    if (encoders_tested_) {
        return;
    }
    // The flag is set before the loop, so a repeated call returns at once even if the first pass
    // never got to its end.
    encoders_tested_ = true;
    const int64_t all = platform::steadyTicks();
    for (size_t i = 0; i < encoders_.size(); ++i) {
        EncoderEntry& entry = encoders_[i];
        if (!entry.works) {
            continue;
        }
        log("\n\n[#%i] Encoder Test Begin '%s' '%s'\n", int(i), entry.codec, entry.display);
        const int64_t start = platform::steadyTicks();
        entry.works = video::testEncoder(entry.codec, folder);
        log("[#%i] Encoder Test End '%s' '%s' %s %.3fms\n\n", int(i), entry.codec, entry.display,
            entry.works ? "OK" : "FAIL", msSince(start));
    }
    encoder_ms_ = msSince(all);
    log("Encoders Test: %.3fms\n\n", encoder_ms_);
}

void CodecAvailability::testDecoders(const std::string& program_folder) {
    if (decoders_tested_) {
        return;
    }
    decoders_tested_ = true;
    const std::string clip =
        program_folder.empty() ? std::string() : program_folder + "/" + video::kDecoderTestFileName;
    std::error_code error;
    // The error_code overload turns a filesystem error into "no clip" instead of an exception.
    const bool has_clip = !clip.empty() && std::filesystem::exists(clip, error);
    const int64_t all = platform::steadyTicks();
    for (size_t i = 0; i < accelerators_.size(); ++i) {
        AcceleratorEntry& entry = accelerators_[i];
        if (!entry.works) {
            continue;
        }
        log("\n\n[#%i] Decoder Test Begin '%s'\n", int(i), entry.name);
        const int64_t start = platform::steadyTicks();
        // An accelerator whose device does not open is not offered, nor one
        // that cannot decode our clip.
        entry.works = video::openHardwareDevice(entry.id) &&
                      (!has_clip || video::decodesTestFile(clip, entry.id));
        log("[#%i] Decoder Test End '%s' %s %.3fms\n\n", int(i), entry.name,
            entry.works ? "OK" : "FAIL", msSince(start));
    }
    decoder_ms_ = msSince(all);
    log("Decoders Test: %.3fms\n\n", decoder_ms_);
}

// An id missing from the table also gives 0. Before testDecoders runs, every entry is still marked
// as working, so a known id comes back unchanged.
int CodecAvailability::usableAccelerator(int stored) const {
    for (const AcceleratorEntry& entry : accelerators_) {
        if (entry.id == stored) {
            return entry.works ? stored : 0;
        }
    }
    return 0;
}

} // namespace sonavirex::app
