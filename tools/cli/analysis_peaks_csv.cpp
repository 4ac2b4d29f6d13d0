/*
 * Writes the peaks CSV through a stdio FILE. open truncates or creates the file and writes the
 * header, write appends one formatted row and counts it, and close reports a stream error or a
 * failed fclose. The destructor closes a file that is still open, without reporting anything.
 */
#include "tools/cli/analysis_peaks_csv.h"

#include <cerrno>
#include <cstring>

namespace sonavirex::cli {

AnalysisPeaksCsv::~AnalysisPeaksCsv() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool AnalysisPeaksCsv::open(const std::string& path, std::string& error) {
    // Mode "w" empties any existing file at this path.
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    rows_ = 0;
    std::fputs("frame,time_s,column,row,x_m,y_m,level_db\n", file_);
    return true;
}

void AnalysisPeaksCsv::write(const AnalysisPeak& peak) {
    // A write before open or after close does nothing and is not counted.
    if (file_ == nullptr) {
        return;
    }
    // The frame is cast to unsigned long long to match %llu, and the floats are widened to double
    // for %f.
    std::fprintf(file_, "%llu,%.4f,%d,%d,%.4f,%.4f,%.2f\n",
                 static_cast<unsigned long long>(peak.frame), peak.time_s, peak.column, peak.row,
                 double(peak.x_m), double(peak.y_m), double(peak.level_db));
    ++rows_;
}

bool AnalysisPeaksCsv::close(std::string& error) {
    if (file_ == nullptr) {
        return true;
    }
    // ferror must be read before fclose, since the stream is gone afterwards.
    const bool failed = std::ferror(file_) != 0;
    const bool closed = std::fclose(file_) == 0;
    // file_ is cleared even when fclose fails, so the destructor never closes the stream a second
    // time.
    file_ = nullptr;
    if (failed || !closed) {
        error = "writing " + path_ + " failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace sonavirex::cli
