#pragma once

// The sound a simulated source plays: 16-bit samples at the session's rate,
// read by frame index; beyond the end a source is silent.

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::audio {

class SoundSamples {
public:
    virtual ~SoundSamples() = default;
    // Fills count samples from frame `first`; what lies beyond the end is 0.
    virtual void read(int64_t first, int count, int16_t* out) = 0;
};

// A ".SOUND" file: headerless 4-byte frames, of which the first two bytes are
// a signed 16-bit little-endian sample. Read in place, never loaded whole.
class SoundFile final : public SoundSamples {
public:
    SoundFile() = default;
    ~SoundFile() override;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    void read(int64_t first, int count, int16_t* out) override;

private:
    int fd_ = -1;
    std::vector<uint8_t> bytes_; // one read's frames; grows to the largest read
};

// Samples held in memory (generated tones, tests).
class MemorySound final : public SoundSamples {
public:
    explicit MemorySound(std::vector<int16_t> samples) : samples_(std::move(samples)) {}
    void read(int64_t first, int count, int16_t* out) override;

private:
    std::vector<int16_t> samples_;
};

} // namespace sonavirex::audio
