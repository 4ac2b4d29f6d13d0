#pragma once

// The emulated device's firmware loader: takes the begin, sector, data and
// end records, checks every stream offset, un-XORs the data into its flash,
// and accepts the transfer only when the end record's count, offset and
// checksum agree and the image carries the begun version at both of its
// version words. An accepted version runs after the next reset.

#include <cstdint>
#include <string>
#include <vector>

namespace sonavirex::device {

class FirmwareLoader {
public:
    enum class State { Idle, Receiving, Accepted, Rejected };

    void begin(const uint8_t* record, int length);
    void section(const uint8_t* record, int length);
    void data(const uint8_t* record, int length);
    void end(const uint8_t* record, int length);

    State state() const { return state_; }
    uint32_t acceptedVersion() const { return accepted_version_; }
    const std::string& rejection() const { return rejection_; }
    uint32_t dataBytes() const { return data_bytes_; }
    // The flash as the transfer left it (empty before the first begin record).
    const std::vector<uint8_t>& flash() const { return flash_; }

    static constexpr uint32_t kFlashBytes = 1u << 20;

private:
    void reject(const char* why);
    uint32_t byteSum(const uint8_t* p, int n) const;

    State state_ = State::Idle;
    std::vector<uint8_t> flash_; // made at the first begin record
    uint32_t version_ = 0;
    uint32_t accepted_version_ = 0;
    uint32_t checksum_ = 0;
    uint32_t stream_offset_ = 0;
    uint32_t records_ = 0;
    uint32_t data_bytes_ = 0;
    std::string rejection_;
};

} // namespace sonavirex::device
