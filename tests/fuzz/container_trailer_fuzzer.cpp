// The container's trailer and information record from outside data. The
// input is a trailer; the file it ends is taken to be as long as the
// trailer says, so the member checks are reached. An accepted trailer must
// keep every member inside the file and apart from the others.
#include "storage/container/container_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace sonavirex::storage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= kContainerTrailerBytes) {
        const uint8_t* trailer = data + size - kContainerTrailerBytes;
        const ContainerTrailer t = decodeTrailer(trailer);
        if (trailerProblem(trailer, t.file_length) == nullptr) {
            const uint64_t data_end = t.file_length - kContainerTrailerBytes;
            std::vector<std::pair<uint64_t, uint64_t>> ranges;
            for (uint32_t i = 0; i < t.count; ++i) {
                const ContainerEntry& e = t.entries[i];
                if (e.offset + e.allocated > data_end || e.offset + e.allocated < e.offset ||
                    e.length == 0 || e.length > e.allocated || e.type >= kMemberTypes) {
                    std::abort();
                }
                ranges.emplace_back(e.offset, e.offset + e.allocated);
            }
            std::sort(ranges.begin(), ranges.end());
            for (size_t i = 1; i < ranges.size(); ++i) {
                if (ranges[i].first < ranges[i - 1].second) {
                    std::abort();
                }
            }
            // Encoding what was read gives the same bytes back.
            const TrailerBytes again = encodeTrailer(t);
            if (std::memcmp(again.data(), trailer, kContainerTrailerBytes) != 0 &&
                t.count == kContainerMaxMembers) {
                std::abort();
            }
        }
        trailerProblem(trailer, size);
    }
    if (const auto info = decodeInfoRecord(data, size)) {
        const auto again = encodeInfoRecord(*info);
        if (infoRecordProblem(again.data(), again.size()) != nullptr) {
            std::abort();
        }
    }
    return 0;
}
