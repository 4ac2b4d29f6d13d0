#pragma once

// Installs a validated record header into the settings: the recorded array,
// geometry (x and y; z stays), packing, sample rate, weather and base
// distance, and tells whether the engine must be rebuilt for it.

#include "storage/record/record_header.h"
#include "storage/record/record_settings.h"

namespace sonavirex::storage {

struct RecordInstallation {
    bool configurationChanged = false; // array, geometry, rate or delays differ
    bool baseDistanceChanged = false;  // by 0.001 m or more
};

// header must have passed recordHeaderProblem. With keepBaseDistance the
// settings keep their base distance (the flag still says whether the
// record's differs).
RecordInstallation installRecordHeader(const RecordHeaderInfo& header, RecordSettings& settings,
                                       bool keepBaseDistance);

} // namespace sonavirex::storage
