/*
 * Writes peak rows as CSV through a C stdio file. open creates the file and writes its header,
 * write appends and counts one line per peak, and close reports whether any write or the close
 * itself failed. The column form chosen at open sets both the header and each row's layout.
 */
#include "tools/cli/peaks_csv_writer.h"

#include <cerrno>
#include <cstring>

namespace sonavirex::cli {

PeaksCsvWriter::~PeaksCsvWriter() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool PeaksCsvWriter::open(const std::string& path, std::string& error, PeaksColumns columns) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    path_ = path;
    columns_ = columns;
    rows_ = 0;
    std::fputs(columns == PeaksColumns::FrameAndTime ? "frame,time_s,column,row,x_m,y_m,level_db\n"
                                                     : "frame,column,row,x_m,y_m,level_db\n",
               file_);
    return true;
}

void PeaksCsvWriter::write(const app::MapPeak& peak, double time_s) {
    // When no file is open (never opened, a failed open, or after close), rows are dropped
    // silently and not counted.
    if (file_ == nullptr) {
        return;
    }
    std::fprintf(file_, "%llu,", static_cast<unsigned long long>(peak.frame));
    if (columns_ == PeaksColumns::FrameAndTime) {
        std::fprintf(file_, "%.4f,", time_s);
    }
    std::fprintf(file_, "%d,%d,%.4f,%.4f,%.2f\n", peak.column, peak.row, double(peak.x_m),
                 double(peak.y_m), double(peak.level_db));
    ++rows_;
}

bool PeaksCsvWriter::close(std::string& error) {
    if (file_ == nullptr) {
        return true;
    }
    // Because write never checks fprintf's result, the stream's error flag is the only place an
    // earlier lost line shows up.
    const bool failed = std::ferror(file_) != 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed || !closed) {
        error = "writing " + path_ + " failed: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace sonavirex::cli
