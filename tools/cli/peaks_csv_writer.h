#pragma once

// peaks.csv of a live run: a header line, then one line per map with its
// peak: frame, column, row, x_m, y_m, level_db.

#include "app/live/live_engine_host.h"

#include <cstdio>
#include <string>

namespace sonavirex::cli {

class PeaksCsvWriter {
public:
    PeaksCsvWriter() = default;
    ~PeaksCsvWriter();
    PeaksCsvWriter(const PeaksCsvWriter&) = delete;
    PeaksCsvWriter& operator=(const PeaksCsvWriter&) = delete;

    // Creates the file with its header line; false with the reason in error.
    bool open(const std::string& path, std::string& error);
    void write(const app::MapPeak& peak);
    // Closes the file; false with the reason in error when a line was lost.
    bool close(std::string& error);

    const std::string& path() const { return path_; }
    uint64_t rows() const { return rows_; }

private:
    FILE* file_ = nullptr;
    std::string path_;
    uint64_t rows_ = 0;
};

} // namespace sonavirex::cli
