#pragma once

#include "infra/settings/settings_values.h"

#include <string>
#include <string_view>

namespace sonavirex {

// The load limits of the key table, applied once after the load pass.
// Beyond the limits the table states, every key that other code divides by
// or indexes with has a valid set, and a value outside it becomes the key's
// default:
//   MPRR 15, 20 ... 50; Weighting 0..2; BaseUnits 0..1; PUnits 1..5;
//   both VideoQuality keys 0..6; ThumbnailSize 0..3; SortType 1..3;
//   ThreadType 0..2; HWAccel, PlatformID, DevID >= 0; DevTypeID a type bit;
//   VIDEO SizeX/SizeY 1..16384 (as a pair); FrameRate 1..240; VRM 0..2;
//   VR, FBS, VGSX, VGSY, VZCX, VZCY above 0 and at most 100; VOX, VOY
//   -100..100; FPS[Hz] and the "modulo 4" keys below 0; MaxVideoX/Y
//   outside 1..16384;
//   T[C] outside -50..80, P[kPa] outside 50..150 (Rh[pct] is limited to
//   0..100), as the meteo entry does.
// Departures from the plain table that keep the user's intent: a
// "MaxRecordDuration[sec]" of 0 or less stays 0 (no limit); "Weighting[s]"
// keeps up to 3.0, the Slow setting; "Transparency" is limited to 25..255;
// the codecs' "MaxThreads" are limited to 1..64.
// The engine's keys are left as loaded.
void applyLoadRules(SettingsValues& values);

// "NamePrefix" without blanks, control characters and the characters that a
// file name cannot hold or that would be misread: % * , / : < > ? \ " |
std::string filterNamePrefix(std::string_view prefix);

} // namespace sonavirex
