#pragma once

// peaks.csv: a header line, then one line per map with its peak: frame,
// column, row, x_m, y_m, level_db; a re-analysis adds time_s (record time at
// the end of the map's window) after the frame.

#include "app/live/live_engine_host.h"

#include <cstdio>
#include <string>

namespace sonavirex::cli {

enum class PeaksColumns { Frame, FrameAndTime };

class PeaksCsvWriter {
public:
    PeaksCsvWriter() = default;
    ~PeaksCsvWriter();
    PeaksCsvWriter(const PeaksCsvWriter&) = delete;
    PeaksCsvWriter& operator=(const PeaksCsvWriter&) = delete;

    // Creates the file with its header line; false with the reason in error.
    bool open(const std::string& path, std::string& error,
              PeaksColumns columns = PeaksColumns::Frame);
    // time_s is written only in the FrameAndTime form.
    void write(const app::MapPeak& peak, double time_s = 0.0);
    // Closes the file; false with the reason in error when a line was lost.
    bool close(std::string& error);

    const std::string& path() const { return path_; }
    uint64_t rows() const { return rows_; }

private:
    FILE* file_ = nullptr;
    std::string path_;
    PeaksColumns columns_ = PeaksColumns::Frame;
    uint64_t rows_ = 0;
};

} // namespace sonavirex::cli
