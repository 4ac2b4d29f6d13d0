/*
 * Reads an INI file whole into an IniDocument, and changes one by taking a folder lock, reading
 * the file again, running an edit callback and writing through AtomicFileWriter. The typed getters
 * take a parsed document and return the fallback when the key is absent; the iniRead* forms open
 * and parse the file on every call, without the lock. Each iniWrite* runs one iniSet* inside its
 * own editIniFile, so several changes cost one lock and rewrite each unless they share an
 * editIniFile call.
 */
#include "ini_file.h"

#include "infra/files/atomic_file_writer.h"
#include "infra/files/file_handle.h"
#include "infra/ini/folder_lock.h"
#include "infra/ini/ini_number.h"
#include "infra/log/diagnostic_log.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace sonavirex {

IniSnapshot readIniFile(const std::string& path) {
    IniSnapshot snapshot;
    // O_NONBLOCK keeps the open of a FIFO or device from hanging; fstat below then refuses
    // anything but a regular file.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.valid()) {
        // A missing file or folder returns the snapshot as built and logs nothing; the other
        // failures below set Failed.
        if (errno == ENOENT || errno == ENOTDIR) {
            return snapshot;
        }
        log("Can't read INI file '%s': %s\r\n", path.c_str(), std::strerror(errno));
        snapshot.status = IniReadStatus::Failed;
        return snapshot;
    }
    struct stat info {};
    // The size cap keeps a huge file from being read into memory whole.
    if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > kMaxIniFileBytes) {
        log("Can't read INI file '%s': not a settings file\r\n", path.c_str());
        snapshot.status = IniReadStatus::Failed;
        return snapshot;
    }
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    const int64_t got = file.read(bytes.data(), bytes.size());
    if (got < 0) {
        log("Can't read INI file '%s': %s\r\n", path.c_str(), std::strerror(errno));
        snapshot.status = IniReadStatus::Failed;
        return snapshot;
    }
    // The file may have shrunk since fstat; only the bytes read are parsed.
    bytes.resize(static_cast<size_t>(got));
    snapshot.document = IniDocument::parse(bytes);
    snapshot.status = IniReadStatus::Read;
    return snapshot;
}

bool editIniFile(const std::string& path, const std::function<bool(IniDocument&)>& edit) {
    // The lock covers the read, the edit and the commit, so two editors cannot both start from the
    // same old text.
    FolderLock lock(folderOfPath(path));
    if (!lock.ok()) {
        log("Can't write INI file '%s': folder locked\r\n", path.c_str());
        return false;
    }
    IniSnapshot snapshot = readIniFile(path);
    if (snapshot.status == IniReadStatus::Failed) {
        // Writing now would replace settings we could not see.
        return false;
    }
    // The callback returns false to abandon the edit; nothing is written then, even if it changed
    // the document.
    if (!edit(snapshot.document)) {
        return false;
    }
    // An edit that changed nothing, such as setting a value already stored, writes nothing and
    // still succeeds.
    if (!snapshot.document.modified()) {
        return true;
    }
    const std::string text = snapshot.document.serialize();
    AtomicFileWriter writer;
    // && stops at the first step that fails.
    return writer.begin(path) && writer.write(text) && writer.commit();
}

std::string cutUtf8(std::string_view text, size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return std::string(text);
    }
    size_t end = max_bytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return std::string(text.substr(0, end));
}

int iniInt(const IniDocument& document, std::string_view section, std::string_view key,
           int fallback) {
    const std::optional<std::string> text = document.find(section, key);
    return text ? parseIniInt(*text) : fallback;
}

int64_t iniInt64(const IniDocument& document, std::string_view section, std::string_view key,
                 int64_t fallback) {
    const std::optional<std::string> text = document.find(section, key);
    return text ? parseIniInt64(*text) : fallback;
}

double iniReal(const IniDocument& document, std::string_view section, std::string_view key,
               double fallback) {
    const std::optional<std::string> text = document.find(section, key);
    return text ? parseIniReal(*text) : fallback;
}

bool iniBool(const IniDocument& document, std::string_view section, std::string_view key,
             bool fallback) {
    // The fallback goes in as 1 or 0, and any nonzero stored number reads as true.
    return iniInt(document, section, key, fallback ? 1 : 0) != 0;
}

std::string iniString(const IniDocument& document, std::string_view section, std::string_view key,
                      std::string_view fallback) {
    std::optional<std::string> text = document.find(section, key);
    return text ? std::move(*text) : std::string(fallback);
}

std::string iniStringCut(const IniDocument& document, std::string_view section,
                         std::string_view key, std::string_view fallback, size_t size) {
    // size counts room for a terminator, so at most size - 1 bytes remain: size 4 keeps at most 3,
    // and sizes 0 and 1 give an empty string.
    return cutUtf8(iniString(document, section, key, fallback), size == 0 ? 0 : size - 1);
}

int iniReadInt(const std::string& path, std::string_view section, std::string_view key,
               int fallback) {
    return iniInt(readIniFile(path).document, section, key, fallback);
}

int64_t iniReadInt64(const std::string& path, std::string_view section, std::string_view key,
                     int64_t fallback) {
    return iniInt64(readIniFile(path).document, section, key, fallback);
}

double iniReadReal(const std::string& path, std::string_view section, std::string_view key,
                   double fallback) {
    return iniReal(readIniFile(path).document, section, key, fallback);
}

bool iniReadBool(const std::string& path, std::string_view section, std::string_view key,
                 bool fallback) {
    return iniBool(readIniFile(path).document, section, key, fallback);
}

bool iniReadString(const std::string& path, std::string_view section, std::string_view key,
                   std::string& value, size_t size, std::string_view fallback) {
    value = iniStringCut(readIniFile(path).document, section, key, fallback, size);
    // True also when the fallback was used; false only for an empty result, which an empty stored
    // value also gives.
    return !value.empty();
}

bool iniSetInt(IniDocument& document, std::string_view section, std::string_view key,
               int64_t value) {
    return document.set(section, key, formatIniInt(value));
}

bool iniSetReal(IniDocument& document, std::string_view section, std::string_view key,
                double value) {
    // NaN and the infinities are logged and refused before formatting, and the document stays
    // unchanged.
    if (!std::isfinite(value)) {
        log("Refused to store a non-finite value for [%.*s] %.*s\r\n",
            static_cast<int>(section.size()), section.data(), static_cast<int>(key.size()),
            key.data());
        return false;
    }
    return document.set(section, key, formatIniReal(value));
}

bool iniSetBool(IniDocument& document, std::string_view section, std::string_view key, bool value) {
    return document.set(section, key, value ? "1" : "0");
}

bool iniWriteInt(const std::string& path, std::string_view section, std::string_view key,
                 int64_t value) {
    // The lambda captures by reference; editIniFile calls it before returning, so the views are
    // still valid then.
    return editIniFile(
        path, [&](IniDocument& document) { return iniSetInt(document, section, key, value); });
}

bool iniWriteReal(const std::string& path, std::string_view section, std::string_view key,
                  double value) {
    return editIniFile(
        path, [&](IniDocument& document) { return iniSetReal(document, section, key, value); });
}

bool iniWriteBool(const std::string& path, std::string_view section, std::string_view key,
                  bool value) {
    return editIniFile(
        path, [&](IniDocument& document) { return iniSetBool(document, section, key, value); });
}

bool iniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value) {
    return editIniFile(path,
                       [&](IniDocument& document) { return document.set(section, key, value); });
}

} // namespace sonavirex
