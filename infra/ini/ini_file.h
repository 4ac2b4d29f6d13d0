#pragma once

#include "infra/ini/ini_document.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sonavirex {

enum class IniReadStatus {
    Read,    // the file was read
    Missing, // no such file: an empty document, the defaults apply
    Failed,  // the file exists but could not be read (logged)
};

struct IniSnapshot {
    IniDocument document;
    IniReadStatus status = IniReadStatus::Missing;
};

// Files larger than this are not settings files; reading one fails.
inline constexpr size_t kMaxIniFileBytes = 16u << 20;

// The file as it is now. Reading takes no lock: a save replaces the file by a
// rename, so a reader sees the old or the new text, never a mix.
IniSnapshot readIniFile(const std::string& path);

// One read-modify-write cycle, under the folder's lock: reads the file, lets
// edit change the document and, when edit returns true and something
// changed, writes the file atomically (temporary file, fsync, rename). A
// file that exists but cannot be read is never overwritten. Returns true when
// the file holds the edited text afterwards (or nothing needed writing), and
// false when edit refused or anything failed (logged).
bool editIniFile(const std::string& path, const std::function<bool(IniDocument&)>& edit);

// Typed values of a document. A missing key gives the default; a present
// one is parsed by the rules of ini_number.h.
int iniInt(const IniDocument& document, std::string_view section, std::string_view key,
           int fallback);
int64_t iniInt64(const IniDocument& document, std::string_view section, std::string_view key,
                 int64_t fallback);
double iniReal(const IniDocument& document, std::string_view section, std::string_view key,
               double fallback);
// An int where any non-zero value is true.
bool iniBool(const IniDocument& document, std::string_view section, std::string_view key,
             bool fallback);
// The whole value, however long.
std::string iniString(const IniDocument& document, std::string_view section, std::string_view key,
                      std::string_view fallback);
// At most size - 1 bytes (size counts a terminator, as buffer sizes do),
// cut back to a whole UTF-8 character.
std::string iniStringCut(const IniDocument& document, std::string_view section,
                         std::string_view key, std::string_view fallback, size_t size);

// Shortens text to at most max_bytes without splitting a UTF-8 character.
std::string cutUtf8(std::string_view text, size_t max_bytes);

// The same on a file, read at each call. The setters are one editIniFile
// cycle each and return its result; a non-finite real is refused.
int iniReadInt(const std::string& path, std::string_view section, std::string_view key,
               int fallback);
int64_t iniReadInt64(const std::string& path, std::string_view section, std::string_view key,
                     int64_t fallback);
double iniReadReal(const std::string& path, std::string_view section, std::string_view key,
                   double fallback);
bool iniReadBool(const std::string& path, std::string_view section, std::string_view key,
                 bool fallback);
// Stores at most size - 1 bytes in value; returns whether value is non-empty.
bool iniReadString(const std::string& path, std::string_view section, std::string_view key,
                   std::string& value, size_t size, std::string_view fallback);

bool iniWriteInt(const std::string& path, std::string_view section, std::string_view key,
                 int64_t value);
bool iniWriteReal(const std::string& path, std::string_view section, std::string_view key,
                  double value);
bool iniWriteBool(const std::string& path, std::string_view section, std::string_view key,
                  bool value);
bool iniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);

// Text forms used by the writers, for callers that batch several keys into
// one editIniFile cycle.
bool iniSetInt(IniDocument& document, std::string_view section, std::string_view key,
               int64_t value);
bool iniSetReal(IniDocument& document, std::string_view section, std::string_view key,
                double value);
bool iniSetBool(IniDocument& document, std::string_view section, std::string_view key, bool value);

} // namespace sonavirex
