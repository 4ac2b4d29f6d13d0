#pragma once

// The fixed reads, command time-outs, pauses and housekeeping intervals of
// the device threads. What tests shorten lives in ConnectionTimings instead.

#include <chrono>

namespace sonavirex::device::thread_timing {

// Reads.
inline constexpr int kIdleReadBytes = 512;
inline constexpr int kIdleReadTimeoutMs = 5;
inline constexpr int kStreamReadTimeoutMs = 1000;
inline constexpr int kDrainTimeoutMs = 2;
inline constexpr int kEmptyTimeoutMs = 5;
inline constexpr int kMaxDrainReads = 128; // a device that never runs dry cannot hold a thread
inline constexpr int kTimeoutsForReport = 4;
inline constexpr auto kSlotWait = std::chrono::milliseconds(100); // for a free FIFO slot

// Command write time-outs.
inline constexpr int kStopWriteTimeoutMs = 200;
inline constexpr int kFirstStatusWriteTimeoutMs = 200;
inline constexpr int kStartWriteTimeoutMs = 20;
inline constexpr int kCommandWriteTimeoutMs = 100; // status poll, heater, gain

// Pauses.
inline constexpr int kAfterFirstCommandMs = 1;
inline constexpr int kAfterRecordRequestMs = 5;
inline constexpr int kAfterStatusRequestMs = 2;
inline constexpr int kAfterRecordSaveMs = 100;
inline constexpr int kSlavesFirstMs = 20; // the master starts after its slaves
inline constexpr int kBusySlotIdleMs = 20;
inline constexpr auto kBarrierPoll = std::chrono::milliseconds(1);
inline constexpr int kGainIntervalMs = 60;

// When the control thread looks after its device next.
inline constexpr int kFirstStatusAfterMs = 20;
inline constexpr int kFirstRecordAfterMs = 200;
inline constexpr int kStatusIntervalMs = 200;
inline constexpr int kRecordRetryMs = 500;
inline constexpr int kAfterFlushMs = 500;
inline constexpr int kAfterStartCommandMs = 1000;
inline constexpr int kAfterHeaterMs = 100;
inline constexpr int kAfterStopMs = 20;

} // namespace sonavirex::device::thread_timing
