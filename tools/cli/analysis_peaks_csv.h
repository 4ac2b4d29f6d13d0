#pragma once

// peaks.csv of a re-analysis: a header line, then one line per map with its
// peak: frame, time_s (record time at the end of the map's window), column,
// row, x_m, y_m, level_db.

#include <cstdint>
#include <cstdio>
#include <string>

namespace sonavirex::cli {

struct AnalysisPeak {
    uint64_t frame = 0;
    double time_s = 0.0;
    int column = 0;
    int row = 0;
    float x_m = 0.0f;
    float y_m = 0.0f;
    float level_db = 0.0f;
};

class AnalysisPeaksCsv {
public:
    AnalysisPeaksCsv() = default;
    ~AnalysisPeaksCsv();
    AnalysisPeaksCsv(const AnalysisPeaksCsv&) = delete;
    AnalysisPeaksCsv& operator=(const AnalysisPeaksCsv&) = delete;

    // Creates the file with its header line; false with the reason.
    bool open(const std::string& path, std::string& error);
    void write(const AnalysisPeak& peak);
    // False with the reason when a line was lost.
    bool close(std::string& error);

    const std::string& path() const { return path_; }
    uint64_t rows() const { return rows_; }

private:
    FILE* file_ = nullptr;
    std::string path_;
    uint64_t rows_ = 0;
};

} // namespace sonavirex::cli
