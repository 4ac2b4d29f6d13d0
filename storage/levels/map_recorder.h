#pragma once

#include "infra/files/file_handle.h"
#include "platform/aligned_memory.h"

#include <cstdint>
#include <string>

namespace sonavirex::storage {

// Writes a ".SXM" level track: the header at open, levels through a ring
// that is written out in halves, the footer (maximum, count, array) at
// close. One thread pushes (the acquisition thread while recording); the
// owner closes after it stopped. Sticky errors: 1 open failed, 2 close
// failed, 3 a levels write failed, 4 the header write failed, 5 the footer
// write failed, 6 the ring could not be allocated.
class CMapRecorder {
public:
    static constexpr size_t kDefaultCapacity = 8192;

    CMapRecorder() = default;
    ~CMapRecorder() { close(); }
    CMapRecorder(const CMapRecorder&) = delete;
    CMapRecorder& operator=(const CMapRecorder&) = delete;

    // Creates the file (create-always) and writes the header; logs
    // "Open (%s)" and "WriteHeader (%s)".
    bool open(const std::string& path, uint32_t blockLength, uint32_t sampleRate,
              uint32_t micArrayId, size_t capacity = kDefaultCapacity);

    // Stores one level; writes the pending ones once half the ring is full.
    void push(float level);
    // Writes the pending levels ("FlushFifo (%s) %i items").
    void flush();

    // Flushes, writes the footer and closes ("WriteFooter (%s)", "Close (%s)
    // %i items"). True when no error is set.
    bool close();
    // Closes and removes the file when it ended with an error, so that a
    // broken track is rebuilt next time.
    void closeAndDelete();

    bool isOpen() const { return file_.valid(); }
    int error() const { return error_; }
    uint32_t count() const { return count_; }
    float maximum() const { return maximum_; }
    // The last open created a regular file (which closeAndDelete may remove).
    bool created() const { return created_; }

private:
    void setError(int code);

    std::string path_;
    FileHandle file_;
    platform::AlignedArray<float> ring_;
    size_t write_ = 0;
    size_t read_ = 0;
    size_t threshold_ = 0;
    uint32_t block_length_ = 0;
    uint32_t sample_rate_ = 0;
    uint32_t mic_array_id_ = 0;
    uint32_t count_ = 0;
    float maximum_ = 0.0f;
    int error_ = 0;
    bool created_ = false; // a regular file this recorder made, removable
};

} // namespace sonavirex::storage
