#pragma once

// What the session controller's parts share: the times tips stay, the init
// window's progress through a rebuild, the results of the worker's steps and
// the overload thresholds.

#include <chrono>
#include <cstdint>

namespace sonavirex::app::session_detail {

inline constexpr const char* kCaption = "Sonavirex";

// How long tips stay.
inline constexpr int kTipMs = 3000;
inline constexpr int kSavingTipMs = 1000;
inline constexpr int kRecordingTipMs = 4000;
inline constexpr int kLongTipMs = 5000;

// The init window's progress through an engine rebuild.
enum RebuildProgress : int {
    kProgressBegin = 10,
    kProgressStreamStopped = 30,
    kProgressRingEmptied = 40,
    kProgressFifoReset = 60,
    kProgressRingFlushed = 70,
    kProgressListeningStopped = 90,
    kProgressDone = 100,
};

// The result of a firmware update that went well.
inline constexpr int64_t kFirmwareUpdateOk = 0;

// Results of the worker's steps.
inline constexpr int64_t kStepFailed = 0;
inline constexpr int64_t kStepOk = 1;

// Overload report: ratios are available / used time; below 1 is an overload,
// at or below the floor no measurement yet.
inline constexpr double kRatioFloor = 0.001;
inline constexpr double kRatioLimit = 1.0;
inline constexpr double kPercent = 100.0;
inline constexpr int kFifoOverflowPercent = 101;

inline int64_t stepResult(bool ok) {
    return ok ? kStepOk : kStepFailed;
}

inline std::chrono::milliseconds ms(int value) {
    return std::chrono::milliseconds(value);
}

} // namespace sonavirex::app::session_detail
