// The ".SXA" header on arbitrary bytes: decoding and validation never crash,
// an accepted header installs without touching memory out of range, and
// encoding what was decoded gives the same fields back.
#include "storage/record/record_header.h"
#include "storage/record/record_installation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex::storage;
    RecordHeaderBytes image{};
    std::memcpy(image.data(), data, size < image.size() ? size : image.size());
    const RecordHeaderInfo header = decodeRecordHeader(image.data());
    (void)recordHeaderChecksum(image.data());
    if (recordHeaderProblem(header) != nullptr) {
        return 0;
    }
    RecordSettings settings;
    settings.soundSpeed_mps = 343.0f;
    settings.baseDistance_m = 1.0f;
    (void)installRecordHeader(header, settings, size % 2 == 0);
    if (settings.channels != static_cast<int>(header.channels) ||
        settings.mics.size() < header.channels) {
        std::abort();
    }
    const RecordHeaderBytes again = encodeRecordHeader(header);
    const RecordHeaderInfo back = decodeRecordHeader(again.data());
    if (back.channels != header.channels || back.frameSize != header.frameSize ||
        back.mics.size() != header.mics.size() || recordHeaderProblem(back) != nullptr) {
        std::abort();
    }
    return 0;
}
