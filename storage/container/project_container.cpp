/*
 * Reads, writes and unpacks ".Sonavirex" containers. CProjectContainer::open validates the trailer
 * at the file's end, or after an unfinished update the latest earlier one, and then serves member
 * lookups and reads by path. ContainerWriter lays members on 4096-byte boundaries and writes the
 * trailer last. createContainer uses it to pack loose project files into a checked ".part" file,
 * and updateContainer uses it to append replaced small members and a new trailer behind the old
 * end.
 */
#include "storage/container/project_container.h"

#include "infra/log/diagnostic_log.h"
#include "platform/tick_clock.h"
#include "storage/project/project_file.h"
#include "storage/project/project_location.h"
#include "storage/session/project_paths.h"
#include "storage/session/working_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonavirex::storage {
namespace {

namespace fs = std::filesystem;

constexpr size_t kCopyChunk = 65536;
// 256 MiB: the backward search for an earlier trailer reads no further than this from the end.
constexpr uint64_t kTrailerSearchLimit = 256ull << 20;
// kContainerMagic3 as it lies on disk, little-endian; it fills the trailer's last four bytes, so a
// match ending at byte e is a candidate trailer ending at e.
constexpr uint8_t kMagic3Bytes[4] = {0x1D, 0x6C, 0x3B, 0xAF};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool reset() {
        const bool ok = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// Retries on EINTR and returns false on an error or an early end of file.
bool readAt(int fd, uint64_t offset, void* data, size_t bytes) {
    auto* at = static_cast<uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t got = ::pread(fd, at, bytes, static_cast<off_t>(offset));
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        at += got;
        offset += uint64_t(got);
        bytes -= size_t(got);
    }
    return true;
}

// 0 when fstat fails, which makes open report the file as shorter than a trailer.
uint64_t fileLength(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
}

uint64_t roundUp(uint64_t value) {
    return (value + kContainerAlignment - 1) / kContainerAlignment * kContainerAlignment;
}

std::string extensionOf(MemberType type) {
    switch (type) {
    case MemberType::Video:
        return std::string(canonicalExtension(ProjectMember::Video));
    case MemberType::Audio:
        return std::string(canonicalExtension(ProjectMember::Audio));
    case MemberType::Levels:
        return std::string(canonicalExtension(ProjectMember::Levels));
    case MemberType::Thumbnail:
        return std::string(canonicalExtension(ProjectMember::Thumbnail));
    case MemberType::Comments:
        return std::string(canonicalExtension(ProjectMember::Comments));
    case MemberType::Settings:
        return std::string(canonicalExtension(ProjectMember::Settings));
    case MemberType::Info:
        return ".INFO";
    }
    return "";
}

// Sequential writes at a position, each announced to the progress callback.
class ContainerWriter {
public:
    // The expected count is at least 1 so the percentage never divides by zero; progress is held
    // by reference and must outlive the writer.
    ContainerWriter(int fd, uint64_t position, uint64_t expected_bytes,
                    const ContainerProgress& progress)
        : fd_(fd), position_(position), expected_(std::max<uint64_t>(expected_bytes, 1)),
          progress_(progress) {}

    bool write(const void* data, size_t bytes) {
        if (failed_) {
            return false;
        }
        // Taken before each write from the bytes already written; padding and the trailer count
        // too but are not in the expected total, hence the cap at 100.
        const int percent = static_cast<int>(std::min<uint64_t>(100, written_ * 100 / expected_));
        if (progress_ && !progress_(percent)) {
            // A cancel or write error sets a sticky failure: later calls return false at once, and
            // failure() keeps the first reason.
            return fail("cancelled");
        }
        const auto* at = static_cast<const uint8_t*>(data);
        size_t left = bytes;
        while (left > 0) {
            const ssize_t put = ::pwrite(fd_, at, left, static_cast<off_t>(position_));
            if (put <= 0) {
                if (put < 0 && errno == EINTR) {
                    continue;
                }
                return fail(put < 0 ? std::strerror(errno) : "nothing written");
            }
            at += put;
            left -= size_t(put);
            position_ += uint64_t(put);
            written_ += uint64_t(put);
        }
        return true;
    }

    // Writes padding in 64 KiB pieces of a static zero buffer, and each piece also reports
    // progress.
    bool zeros(uint64_t bytes) {
        static const uint8_t kZeros[kCopyChunk] = {};
        while (bytes > 0) {
            const size_t n = size_t(std::min<uint64_t>(bytes, kCopyChunk));
            if (!write(kZeros, n)) {
                return false;
            }
            bytes -= n;
        }
        return true;
    }

    // A member from memory at the next 4096 boundary, padded to its allocation.
    bool member(MemberType type, const uint8_t* data, uint64_t length, ContainerTrailer& t) {
        // Zero-length members are refused because the trailer check requires a length of at least
        // 1.
        if (t.count >= uint32_t(kContainerMaxMembers) || length == 0) {
            return fail("no room in the member table");
        }
        // Pads to the next 4096 boundary, writing nothing at a boundary; from position 5000 it
        // writes 3192 zero bytes.
        if (!zeros(roundUp(position_) - position_)) {
            return false;
        }
        // The information record always gets exactly one 4096-byte block.
        const uint64_t allocated =
            type == MemberType::Info ? kContainerAlignment : allocatedLength(type, length);
        // The entry is filled before the data is written, but count rises only after success, so a
        // failed member is not counted.
        ContainerEntry& e = t.entries[t.count];
        e = ContainerEntry{position_, length, allocated, static_cast<uint32_t>(type),
                           kContainerEntryMagic};
        if (!write(data, size_t(length)) || !zeros(allocated - length)) {
            return false;
        }
        ++t.count;
        return true;
    }

    // A member copied from a file in 64 KiB chunks.
    bool memberFromFile(MemberType type, const std::string& source, ContainerTrailer& t) {
        log("Append %s %s\n", memberTypeName(type), source.c_str());
        Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (!in.valid()) {
            return fail("source cannot be opened");
        }
        // Taken once from fstat: only that many bytes are copied, even if the source grows
        // meanwhile.
        const uint64_t length = fileLength(in.get());
        if (length == 0 || t.count >= uint32_t(kContainerMaxMembers)) {
            return fail("source empty or no room in the member table");
        }
        if (!zeros(roundUp(position_) - position_)) {
            return false;
        }
        const uint64_t allocated = allocatedLength(type, length);
        ContainerEntry& e = t.entries[t.count];
        e = ContainerEntry{position_, length, allocated, static_cast<uint32_t>(type),
                           kContainerEntryMagic};
        std::vector<uint8_t> chunk(kCopyChunk);
        for (uint64_t done = 0; done < length;) {
            const size_t n = size_t(std::min<uint64_t>(length - done, kCopyChunk));
            if (!readAt(in.get(), done, chunk.data(), n)) {
                return fail("source read");
            }
            if (!write(chunk.data(), n)) {
                return false;
            }
            done += n;
        }
        if (!zeros(allocated - length)) {
            return false;
        }
        ++t.count;
        return true;
    }

    bool trailer(ContainerTrailer& t) {
        // The trailer is the last thing written, so the file ends right after it at position +
        // 1064.
        t.file_length = position_ + kContainerTrailerBytes;
        t.write_time_ms = static_cast<uint32_t>(platform::steadyTicks() / 10000);
        const TrailerBytes bytes = encodeTrailer(t);
        // encodeTrailer puts the checksum only into the bytes, so it is copied back into t for the
        // caller.
        t.checksum = trailerChecksum(bytes.data());
        return write(bytes.data(), bytes.size());
    }

    uint64_t position() const { return position_; }
    const std::string& failure() const { return failure_; }

private:
    bool fail(const char* why) {
        if (!failed_) {
            failure_ = why;
        }
        failed_ = true;
        return false;
    }

    int fd_;
    uint64_t position_;
    uint64_t expected_;
    uint64_t written_ = 0;
    const ContainerProgress& progress_;
    bool failed_ = false;
    std::string failure_;
};

uint64_t sizeOr0(const std::string& path) {
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

bool writeFileThroughTemporary(const std::string& target, const uint8_t* data, size_t bytes) {
    // The data goes to "<target>.part", is synced and closed, and only then handed to
    // moveNoReplace.
    const std::string temporary = target + ".part";
    Fd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.valid()) {
        return false;
    }
    ContainerProgress none;
    ContainerWriter writer(out.get(), 0, bytes, none);
    const bool written = writer.write(data, bytes) && ::fsync(out.get()) == 0 && out.reset();
    // When writing or moving fails, the part file is removed and the result is whether the target
    // exists, so a target already there counts as success.
    if (!written || !moveNoReplace(temporary, target)) {
        ::unlink(temporary.c_str());
        return fs::exists(target);
    }
    return true;
}

} // namespace

// ---- reading ---------------------------------------------------------------------

bool CProjectContainer::open(const std::string& path) {
    // Everything is reset first, so a failed open leaves an invalid container that finds no
    // members.
    path_ = path;
    valid_ = false;
    length_ = 0;
    trailer_ = ContainerTrailer{};
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        log("Container '%s' cannot be opened: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    valid_ = findTrailer(fd.get(), fileLength(fd.get()));
    return valid_;
}

bool CProjectContainer::findTrailer(int fd, uint64_t file_length) {
    TrailerBytes bytes{};
    // Tests a trailer ending at end; on success it stores the trailer and takes end as the
    // container's length, which may be shorter than the file.
    const auto tryEnd = [&](uint64_t end, const char** problem) {
        if (end < kContainerTrailerBytes ||
            !readAt(fd, end - kContainerTrailerBytes, bytes.data(), bytes.size())) {
            *problem = "shorter than a trailer";
            return false;
        }
        *problem = trailerProblem(bytes.data(), end);
        if (*problem != nullptr) {
            return false;
        }
        trailer_ = decodeTrailer(bytes.data());
        length_ = end;
        return true;
    };
    const char* problem = nullptr;
    if (tryEnd(file_length, &problem)) {
        return true;
    }
    log("Container '%s': %s; looking for an earlier trailer\n", path_.c_str(), problem);
    // An update that did not finish left its bytes after the last good
    // trailer: find that trailer by its last magic value.
    const uint64_t floor =
        file_length > kTrailerSearchLimit ? file_length - kTrailerSearchLimit : 0;
    std::vector<uint8_t> chunk(kCopyChunk + 3);
    // Scans backward in 64 KiB chunks down to floor. Example: a 73352-byte file whose last update
    // stopped after a good 53352-byte container fails the end check; the scan finds the magic
    // value at 53348, and tryEnd(53352) succeeds.
    for (uint64_t end = file_length; end > floor + 3;) {
        const uint64_t start = std::max<uint64_t>(floor, end >= kCopyChunk ? end - kCopyChunk : 0);
        const size_t n = size_t(end - start);
        if (!readAt(fd, start, chunk.data(), n)) {
            return false;
        }
        // Candidates start at 0 … n - 4, latest first; memrchr finds each
        // first byte without a compare per byte of the chunk.
        for (size_t below = n - 3; below > 0;) {
            const void* hit = ::memrchr(chunk.data(), kMagic3Bytes[0], below);
            if (hit == nullptr) {
                break;
            }
            const size_t i = size_t(static_cast<const uint8_t*>(hit) - chunk.data());
            below = i;
            // Matching bytes alone are not enough: tryEnd must accept a whole trailer whose stored
            // length equals this end, so a stray match is passed over.
            if (std::memcmp(chunk.data() + i + 1, kMagic3Bytes + 1, 3) == 0) {
                const char* ignored = nullptr;
                if (tryEnd(start + i + 4, &ignored)) {
                    log("Container '%s': earlier trailer ends at %llu\n", path_.c_str(),
                        static_cast<unsigned long long>(length_));
                    return true;
                }
            }
        }
        end = start + 3; // a magic value across the chunk border is found next time
        if (start == floor) {
            break;
        }
    }
    // The reason logged is the one found at the file's real end, not that of any rejected
    // candidate.
    log("Container '%s' invalid: %s\n", path_.c_str(), problem);
    return false;
}

std::optional<ContainerEntry> CProjectContainer::findMember(MemberType type) const {
    if (!valid_) {
        return std::nullopt;
    }
    const auto wanted = static_cast<uint32_t>(type);
    // createContainer writes members in type order, so when every type is present a member's index
    // equals its type and that slot is tried first; otherwise the table is scanned. Example:
    // without video, slot 1 holds the level track (type 2), and the scan finds audio at index 0.
    if (wanted < trailer_.count && trailer_.entries[wanted].type == wanted) {
        return trailer_.entries[wanted];
    }
    for (uint32_t i = 0; i < trailer_.count; ++i) {
        if (trailer_.entries[i].type == wanted) {
            return trailer_.entries[i];
        }
    }
    return std::nullopt;
}

bool CProjectContainer::readMember(MemberType type, std::vector<uint8_t>& bytes) const {
    bytes.clear();
    const std::optional<ContainerEntry> entry = findMember(type);
    // Reads length bytes without the padding and refuses members above kMaxReadMemberBytes; each
    // call reopens the file by path.
    if (!entry || entry->length > kMaxReadMemberBytes) {
        return false;
    }
    Fd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    bytes.resize(size_t(entry->length));
    if (!fd.valid() || !readAt(fd.get(), entry->offset, bytes.data(), bytes.size())) {
        bytes.clear();
        return false;
    }
    return true;
}

bool CProjectContainer::extractMember(MemberType type, const std::string& target) const {
    // An existing target counts as already extracted; cache names carry the container's length and
    // checksum, so a container whose length or checksum changed gets new names.
    if (fs::exists(target)) {
        return true;
    }
    std::vector<uint8_t> bytes;
    return readMember(type, bytes) && writeFileThroughTemporary(target, bytes.data(), bytes.size());
}

std::optional<ProjectInfo> CProjectContainer::projectInfo() const {
    std::vector<uint8_t> bytes;
    if (!readMember(MemberType::Info, bytes)) {
        return std::nullopt;
    }
    return decodeInfoRecord(bytes.data(), bytes.size());
}

std::string cachedMemberPath(const CProjectContainer& container, MemberType type,
                             const std::string& cache_folder) {
    // FNV-1a over the path, the length and the checksum.
    uint64_t hash = 1469598103934665603ull;
    const auto mix = [&hash](const void* data, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) {
            hash = (hash ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
        }
    };
    // Hashes the path's characters and the in-memory bytes of length and checksum. The name is the
    // container's stem, "-", 16 hex digits and the member's extension.
    mix(container.path().data(), container.path().size());
    const uint64_t length = container.length();
    const uint32_t checksum = container.checksum();
    mix(&length, sizeof length);
    mix(&checksum, sizeof checksum);
    char key[24];
    std::snprintf(key, sizeof key, "-%016llx", static_cast<unsigned long long>(hash));
    const std::string name = fs::path(container.path()).stem().string();
    return (fs::path(cache_folder) / (name + key + extensionOf(type))).string();
}

bool unpackContainer(const std::string& path, const std::string& folder) {
    CProjectContainer container;
    if (!container.open(path)) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string name = fs::path(path).stem().string();
    bool ok = true;
    for (uint32_t t = 0; t < kMemberTypes; ++t) {
        const auto type = static_cast<MemberType>(t);
        // The information record is skipped; a failed member does not stop the others but makes
        // the result false.
        if (type == MemberType::Info || !container.findMember(type)) {
            continue;
        }
        ok = container.extractMember(type,
                                     (fs::path(folder) / (name + extensionOf(type))).string()) &&
             ok;
    }
    return ok;
}

// ---- writing ---------------------------------------------------------------------

bool createContainer(const std::string& loose_base, const std::string& container_base,
                     const ContainerProgress& progress) {
    const std::string target =
        container_base + std::string(canonicalExtension(ProjectMember::Container));
    const std::string temporary = target + ".part";
    // The loose files by their extensions in any case (".SXSub" too).
    const auto loose = [&](MemberType type) {
        const std::optional<ProjectMember> member = memberForExtension(extensionOf(type));
        // Falls back to the base plus the extension when memberForExtension finds no member for
        // it.
        return member ? existingMemberFile(loose_base, *member) : loose_base + extensionOf(type);
    };
    if (fs::exists(target)) {
        log("Container '%s' exists: not replaced\n", target.c_str());
        return false;
    }
    ProjectInfo info;
    // The settings file must read as a playable project; its information becomes the container's
    // information record.
    if (std::string why; !readPlayableProject(loose(MemberType::Settings), info, why)) {
        log("Container: '%s' is no valid project: %s\n", loose(MemberType::Settings).c_str(),
            why.c_str());
        return false;
    }
    uint64_t expected = 0;
    // The sizes of the six loose members, with missing ones counting 0, used only for the progress
    // percentage.
    for (uint32_t t = 0; t < uint32_t(MemberType::Info); ++t) {
        expected += sizeOr0(loose(static_cast<MemberType>(t)));
    }
    Fd out(::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out.valid()) {
        log("Container '%s' cannot be created: %s\n", temporary.c_str(), std::strerror(errno));
        return false;
    }
    ContainerWriter writer(out.get(), 0, expected, progress);
    ContainerTrailer trailer;
    bool ok = true;
    for (const MemberType type :
         {MemberType::Video, MemberType::Audio, MemberType::Levels, MemberType::Thumbnail,
          MemberType::Comments, MemberType::Settings}) {
        // Audio and settings are always attempted, so a missing or empty one makes memberFromFile
        // fail and nothing is created.
        const bool required = type == MemberType::Audio || type == MemberType::Settings;
        if (!required && sizeOr0(loose(type)) == 0) {
            continue; // a project without video, map, thumbnail or comments still packs
        }
        ok = ok && writer.memberFromFile(type, loose(type), trailer);
    }
    const auto record = encodeInfoRecord(info);
    // The information record goes after the six members and the trailer goes last; ftruncate then
    // cuts the file at the trailer's end.
    ok = ok && writer.member(MemberType::Info, record.data(), record.size(), trailer) &&
         writer.trailer(trailer) && ::ftruncate(out.get(), off_t(writer.position())) == 0 &&
         ::fsync(out.get()) == 0;
    ok = out.reset() && ok;
    CProjectContainer check;
    // The part file must pass the reader's own validation, with the trailer found at its very end,
    // before it is moved to the target name.
    ok = ok && check.open(temporary) && check.length() == writer.position();
    if (!ok || !moveNoReplace(temporary, target)) {
        log("Container '%s' not created: %s\n", target.c_str(),
            writer.failure().empty() ? "check failed" : writer.failure().c_str());
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool updateContainer(const std::string& path, const std::vector<MemberUpdate>& updates,
                     const ContainerProgress& progress) {
    CProjectContainer container;
    if (!container.open(path)) {
        return false;
    }
    // The members that stay: the media, and the small ones not replaced.
    const auto named = [&](MemberType type) -> const MemberUpdate* {
        for (const MemberUpdate& u : updates) {
            if (u.type == type) {
                return &u;
            }
        }
        return nullptr;
    };
    struct Content {
        MemberType type;
        std::vector<uint8_t> bytes;
    };
    // The small members written after the old end, in this order: thumbnail, comments, settings,
    // information.
    std::vector<Content> tail;
    for (const MemberType type :
         {MemberType::Thumbnail, MemberType::Comments, MemberType::Settings, MemberType::Info}) {
        Content content{type, {}};
        const MemberUpdate* update = named(type);
        // A new settings file also brings a new information record built from it; otherwise the
        // stored record is kept.
        if (type == MemberType::Info && named(MemberType::Settings) != nullptr) {
            ProjectInfo info;
            if (std::string why;
                !readPlayableProject(named(MemberType::Settings)->file, info, why)) {
                log("Container update: '%s' is no valid project: %s\n",
                    named(MemberType::Settings)->file.c_str(), why.c_str());
                return false;
            }
            const auto record = encodeInfoRecord(info);
            content.bytes.assign(record.begin(), record.end());
        } else if (update != nullptr && update->file.empty()) {
            // Dropped (the last comment of a project was deleted).
        } else if (update != nullptr) {
            const uint64_t size = sizeOr0(update->file);
            Fd in(::open(update->file.c_str(), O_RDONLY | O_CLOEXEC));
            if (!in.valid() || size == 0 || size > kMaxReadMemberBytes) {
                log("Container update: '%s' cannot be read\n", update->file.c_str());
                return false;
            }
            content.bytes.resize(size_t(size));
            if (!readAt(in.get(), 0, content.bytes.data(), content.bytes.size())) {
                return false;
            }
        } else if (container.findMember(type) && !container.readMember(type, content.bytes)) {
            return false;
        }
        if (!content.bytes.empty()) {
            tail.push_back(std::move(content));
        }
    }
    ContainerTrailer trailer;
    for (uint32_t i = 0; i < container.trailer().count; ++i) {
        const ContainerEntry& e = container.trailer().entries[i];
        // Video, audio and level track keep their entries and their bytes in place; only the small
        // members are written anew.
        if (e.type <= static_cast<uint32_t>(MemberType::Levels)) {
            trailer.entries[trailer.count++] = e;
        }
    }
    Fd out(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    // The same exclusive, non-blocking lock that compaction takes: while either holds it, the
    // other gives up instead of waiting.
    if (!out.valid() || ::flock(out.get(), LOCK_EX | LOCK_NB) != 0) {
        log("Share violation error '%s'\n", path.c_str());
        return false;
    }
    // Writing starts at the old length rounded up to 4096, so a 53352-byte container gets its new
    // members from 57344 on; the file grows with each update until it is compacted.
    uint64_t expected = 0;
    for (const Content& c : tail) {
        expected += c.bytes.size();
    }
    // After the current end: the old trailer stays valid until the new one is there.
    ContainerWriter writer(out.get(), roundUp(container.length()), expected, progress);
    bool ok = true;
    for (const Content& c : tail) {
        ok = ok && writer.member(c.type, c.bytes.data(), c.bytes.size(), trailer);
    }
    // Members are synced before the trailer that points at them is written, and the trailer is
    // synced before the cut. A crash earlier leaves the old trailer for the backward search. The
    // cut drops bytes left past the new end.
    ok = ok && ::fsync(out.get()) == 0 && writer.trailer(trailer) && ::fsync(out.get()) == 0 &&
         ::ftruncate(out.get(), off_t(writer.position())) == 0;
    if (!ok) {
        log("Container update '%s' failed: %s\n", path.c_str(), writer.failure().c_str());
    }
    // Closing the descriptor also releases the lock.
    return out.reset() && ok;
}

CurrentProject openContainerProject(const std::string& path, const std::string& cache_folder) {
    CurrentProject project;
    CProjectContainer container;
    if (!container.open(path)) {
        return project;
    }
    std::error_code ec;
    fs::create_directories(cache_folder, ec);
    project.container = true;
    project.name = fs::path(path).stem().string();
    // Audio and video name the container file itself; their offsets come from its member table.
    project.audio = path;
    project.video = path;
    project.settings = cachedMemberPath(container, MemberType::Settings, cache_folder);
    project.levels = cachedMemberPath(container, MemberType::Levels, cache_folder);
    project.comments = cachedMemberPath(container, MemberType::Comments, cache_folder);
    project.thumbnail = cachedMemberPath(container, MemberType::Thumbnail, cache_folder);
    // Only the settings are required: without them the result is an empty, invalid project, while
    // other members that fail to extract are only logged.
    if (!container.extractMember(MemberType::Settings, project.settings)) {
        return CurrentProject{};
    }
    for (const auto& [type, target] : {std::pair{MemberType::Levels, project.levels},
                                       {MemberType::Comments, project.comments},
                                       {MemberType::Thumbnail, project.thumbnail}}) {
        // Absent members are skipped, but their cache paths stay set in the project.
        if (container.findMember(type) && !container.extractMember(type, target)) {
            log("Container '%s': %s not extracted\n", path.c_str(), memberTypeName(type));
        }
    }
    project.valid = true;
    return project;
}

} // namespace sonavirex::storage
