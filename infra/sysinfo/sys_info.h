#pragma once

#include "infra/sysinfo/cpu_features.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace sonavirex {

// Facts about the computer for the "About" page and for the program itself
// (the processor name in the math-processor menu, the logical processor count
// for the automatic worker count). Filled by one collect() call; the name and
// count are also cached process-wide (processorName, processorCount).
class CSysInfo {
public:
    // Operating system: PRETTY_NAME of /etc/os-release (else its NAME, else
    // the kernel's name), the kernel release split into numbers, the machine.
    std::string os_name;
    std::string kernel_release;
    std::string kernel_version; // the build text of uname
    int os_major = 0;
    int os_minor = 0;
    int os_build = 0;
    std::string machine;
    bool is_64bit = true;

    // Processor: brand string with surplus blanks removed, an identifier
    // ("<machine> Family f Model m Stepping s"), the vendor and the nominal
    // clock in MHz (0 when unknown).
    std::string processor_name;
    std::string processor_identifier;
    std::string processor_vendor;
    int processor_mhz = 0;
    // Processors this process may run on (its affinity mask), at least 1.
    int processor_count = 1;
    CpuFeatures features;

    // Memory from /proc/meminfo, in bytes; load in percent of RAM in use.
    int memory_load = 0;
    uint64_t total_physical = 0;
    uint64_t available_physical = 0;
    uint64_t total_swap = 0;
    uint64_t available_swap = 0;

    bool is_admin = false;       // effective user is root
    bool may_raise_nice = false; // CAP_SYS_NICE in the effective set
    std::string user_name;
    std::string program_folder;

    // Gathers everything; false when nothing could be read about the
    // processor or memory (the report then holds only the CPU line).
    bool collect();
    bool collected() const { return collected_; }

private:
    bool collected_ = false;
};

// Cached after the first call; processorCount is at least 1.
const std::string& processorName();
int processorCount();

// Paths and counters the "About" text shows besides the machine's facts.
struct SystemReportContext {
    std::string browser_folder;
    std::string record_folder;
    std::string export_folder;
    std::string ini_path;
    size_t live_bytes = 0;
    size_t live_blocks = 0;
    std::string feature_text; // cpuFeatureText
};

// The "About" page text, lines ending in CR LF.
std::string systemReport(const CSysInfo& info, const SystemReportContext& context);

// Parsers of the system files, apart for tests.
std::string osReleaseName(std::string_view os_release_text);
// A /proc/meminfo field in bytes (the file states kB); 0 when absent.
uint64_t meminfoBytes(std::string_view meminfo_text, std::string_view field);
// Runs of blanks become one, and blanks at either end go.
std::string collapseBlanks(std::string_view text);

} // namespace sonavirex
