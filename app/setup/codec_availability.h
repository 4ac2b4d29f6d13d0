#pragma once

// Which video encoders and decoding accelerators this machine can use: each
// is tried once per process (an encoder opened on a scratch file; an
// accelerator's device opened and, when the program's folder holds the test
// clip "SXAVITST.DT", that clip decoded with it), with the log lines of every
// test. The Setup dialog's lists show only what passed.

#include <string>
#include <vector>

namespace sonavirex::app {

struct EncoderEntry {
    const char* codec;   // FFmpeg's name
    const char* display; // the list's text
    bool works = true;
};

struct AcceleratorEntry {
    int id;
    const char* name;
    bool works = true;
};

class CodecAvailability {
public:
    // The process's tables (tests run at most once each).
    static CodecAvailability& instance();
    // Tables of their own (tests of this class).
    CodecAvailability();

    // folder: where the encoder test writes its scratch file.
    void testEncoders(const std::string& folder);
    // program_folder: where the test clip is looked for (empty: no clip).
    void testDecoders(const std::string& program_folder);
    bool encodersTested() const { return encoders_tested_; }
    bool decodersTested() const { return decoders_tested_; }
    double encoderTestMs() const { return encoder_ms_; }
    double decoderTestMs() const { return decoder_ms_; }

    const std::vector<EncoderEntry>& encoders() const { return encoders_; }
    const std::vector<AcceleratorEntry>& accelerators() const { return accelerators_; }
    // A stored accelerator that did not pass becomes 0.
    int usableAccelerator(int stored) const;

private:
    std::vector<EncoderEntry> encoders_;
    std::vector<AcceleratorEntry> accelerators_;
    bool encoders_tested_ = false;
    bool decoders_tested_ = false;
    double encoder_ms_ = 0.0;
    double decoder_ms_ = 0.0;
};

} // namespace sonavirex::app
