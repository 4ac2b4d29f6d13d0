#pragma once

#include "infra/ini/ini_document.h"
#include "infra/settings/settings_values.h"

#include <string>

namespace sonavirex {

// The settings' start-up and close passes over "Sonavirex.INI".
//
// At start: defaultSettings(), then loadSettings() reads every key of the
// table (settings_keys.h) in one pass, "BF.RealTime" (defaulting to the
// loaded "BF.Offline" values) and the recent files, and applies the load
// limits (settings_rules.h); then checkSettingsFolders(). A missing key keeps
// the default; a non-numeric value in a numeric key reads as 0 and then
// passes the limits. Strings longer than their buffer are cut, except paths:
// an over-long path counts as missing (logged), since a cut path names a
// different file or folder.
//
// The engine's keys ("BF.Offline" and "BF.RealTime" SR[sps], FRS, ODBF,
// Distance[m], HiResMode; "BEAMFORM" SizeX, SizeY, WeightingBF; "MATH"
// MaxThreads) are loaded as stored, without limits: the application applies
// the engine's own validation to them right after this pass, and that
// validation decides what a bad value becomes.
//
// At close: saveSettings() writes every key marked saved, in one locked,
// atomic cycle; "FS1" is always written as 0 and the recent-file list only
// when it changed.
void loadSettings(const IniDocument& document, SettingsValues& values);

// The folder checks: "PlayFolder" that is not an existing folder, and
// "RecordFolder" or "ExportFolder" that is missing or fails the write test,
// become the records folder (logged "New Play Folder: %s", "New Record
// Folder: %s", "New Export Folder: %s").
void checkSettingsFolders(SettingsValues& values, const std::string& records_folder);

// True when the file holds the saved keys afterwards.
bool saveSettings(const std::string& ini_path, const SettingsValues& values);

} // namespace sonavirex
