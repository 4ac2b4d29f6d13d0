#pragma once

// The checks a project's settings must pass before it can be played.

#include "storage/project/project_info.h"

namespace sonavirex::storage {

// 24000, 48000, 96000 or 192000 Hz.
bool isValidSampleRate(int rate_hz);

// Every picture size a recording can be made at reads back: the camera
// modes run from 320x240 to 3840x2160, but V4L2 cameras and the command
// line's --video offer smaller and larger pictures, and a project recorded
// with one of those must stay playable.
inline constexpr int kMinVideoSide = 16;
inline constexpr int kMaxVideoSide = 4096;

bool isValidVideoWidth(int width);   // kMinVideoSide .. kMaxVideoSide
bool isValidVideoHeight(int height); // kMinVideoSide .. kMaxVideoSide

// One of the engine's analysis frame sizes (65536 down to 128).
bool isValidProjectFrameSize(int frameSize);

// A recording shorter than this gets no project file.
inline constexpr double kMinSessionDuration_s = 1.0;
// A project shorter than this is not playable.
inline constexpr double kMinProjectDuration_s = 0.5;

// The verdict on a read project: a known array, a listed sample rate and
// frame size, at least half a second, 300 < sound speed < 400 m/s and a
// plausible picture size (also without video: the writer stores the
// configured size even when no camera ran).
bool isValidProject(const ProjectInfo& info);

// The project carries a camera picture that can be shown: it says so and it
// has a positive frame rate.
bool hasUsableVideo(const ProjectCamera& camera);

// VRM: 1 when width / height is within 0.01 of 16/9, 2 within 0.01 of 5/4.
int aspectClassOf(double aspectRatio);

} // namespace sonavirex::storage
