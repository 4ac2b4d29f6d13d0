// The texts the settings take from outside: a project file's level
// calibration and an advanced field's typed value. Whatever the bytes, a
// value comes back finite (and in range for the field) or not at all.
#include "app/live/project_sources.h"
#include "app/setup/advanced_fields.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace sonavirex;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto value = app::parseLevelCalibration(bytes); value && !std::isfinite(*value)) {
        std::abort();
    }
    const engine::ParameterRange range{-1.0, 1.0};
    if (const auto value = app::parseAdvancedValue(std::string(bytes), range);
        value && !(*value >= range.lowest && *value <= range.highest)) {
        std::abort();
    }
    return 0;
}
