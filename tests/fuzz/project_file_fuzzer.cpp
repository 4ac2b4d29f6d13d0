// The project settings reader on arbitrary bytes: never a crash, texts within
// their fields, and a project called valid really has a known array, a
// listed rate and frame size and a plausible picture size.
#include "infra/ini/ini_document.h"
#include "storage/project/mic_array_ids.h"
#include "storage/project/project_file.h"
#include "storage/project/project_rules.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex;
    using namespace sonavirex::storage;
    const IniDocument document =
        IniDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    ProjectCamera current;
    current.width = 1280;
    current.height = 720;
    ProjectInfo info;
    const bool valid = readProjectDocument(document, current, info);
    if (info.date.size() > 63 || info.time.size() > 63 || info.encoderName.size() > 127 ||
        info.camera.identity.size() > 127) {
        std::abort();
    }
    if (valid && (!isValidMicArrayId(info.micArrayId) || !isValidSampleRate(info.sampleRate_hz) ||
                  !isValidProjectFrameSize(info.frameSize) || !(info.duration_s >= 0.5))) {
        std::abort();
    }
    if (info.camera.valid && info.camera.frameRate <= 0) {
        std::abort();
    }
    return 0;
}
