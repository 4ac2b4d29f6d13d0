/*
 * Gathers a system description for the diagnostic log. CSysInfo::collect reads uname, os-release,
 * cpuid, the process's CPU affinity, /proc/meminfo and /proc/self/status into public fields.
 * systemReport formats those fields together with folders and memory counts supplied by the
 * caller. Small helpers parse the "key: value" and "key=value" listings these files use.
 * processorName and processorCount run one full collection the first time either is called and
 * serve cached results afterwards.
 */
#include "sys_info.h"

#include "infra/sysinfo/text_format.h"

#include <algorithm>
#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace sonavirex {

namespace {

// Reads to the end of the stream instead of relying on a file size, so /proc entries, which report
// size 0, come back whole. A missing file gives an empty string, which callers treat as "not
// found".
std::string readTextFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The value of "key" in a "key: value" or "key=value" listing, trimmed.
std::string fieldValue(std::string_view text, std::string_view key, char separator) {
    // Scans line by line and returns the first match, so for /proc/cpuinfo it gives the first
    // processor's value. Key and value both pass through collapseBlanks: "cpu MHz\t\t: 2400.000"
    // matches the key "cpu MHz" and yields "2400.000". Lines without the separator are skipped,
    // and no match gives an empty string.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        const size_t split = line.find(separator);
        if (split != std::string_view::npos && collapseBlanks(line.substr(0, split)) == key) {
            return collapseBlanks(line.substr(split + 1));
        }
        start = end + 1;
    }
    return {};
}

std::string unquote(std::string value) {
    // Strips only one pair of matching quotes. A value that opens with one quote kind and closes
    // with the other stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

void readProcessor(CSysInfo& info) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0) {
        return;
    }
    const unsigned max_leaf = a;
    char vendor[13] = {};
    // The vendor string comes in ebx, edx, ecx order, 4 bytes each. The thirteenth byte stays 0 as
    // the terminator.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    info.processor_vendor = vendor;

    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        // The extended family is added only for base family 15, and the extended model only for
        // family 6 and families of 15 and up. Example: eax 0x000906EA gives family 6, model 14 +
        // (9 << 4) = 158 and stepping 10.
        unsigned family = (a >> 8) & 0xF;
        unsigned model = (a >> 4) & 0xF;
        if (family == 0xF) {
            family += (a >> 20) & 0xFF;
        }
        if (family == 0x6 || family >= 0xF) {
            model += ((a >> 16) & 0xF) << 4;
        }
        char identifier[96];
        std::snprintf(identifier, sizeof identifier, "%s Family %u Model %u Stepping %u",
                      info.machine.c_str(), family, model, a & 0xF);
        info.processor_identifier = collapseBlanks(identifier);
    }

    unsigned max_extended = 0;
    if (__get_cpuid(0x80000000u, &max_extended, &b, &c, &d) != 0 && max_extended >= 0x80000004u) {
        // Three leaves of 16 bytes form the 48-byte brand string, and the extra byte keeps it
        // terminated. collapseBlanks then drops leading blanks and merges repeated ones.
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            unsigned regs[4] = {};
            __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
            std::memcpy(brand + leaf * 16, regs, 16);
        }
        info.processor_name = collapseBlanks(brand);
    }
    if (max_leaf >= 0x16) {
        __get_cpuid_count(0x16, 0, &a, &b, &c, &d);
        // Only the low 16 bits of eax are kept. A value of 0 here, or a missing leaf, falls back
        // to /proc/cpuinfo.
        info.processor_mhz = static_cast<int>(a & 0xFFFF);
    }
    const std::string cpuinfo = readTextFile("/proc/cpuinfo");
    if (info.processor_mhz == 0) {
        // atoi stops at the decimal point, so "2400.000" gives 2400.
        info.processor_mhz = std::atoi(fieldValue(cpuinfo, "cpu MHz", ':').c_str());
    }
    if (info.processor_name.empty()) {
        info.processor_name = fieldValue(cpuinfo, "model name", ':');
    }
}

// Counts the CPUs this process may run on, which can be fewer than those online. It falls back to
// the online count and never returns less than 1.
int affinityProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return count;
        }
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

bool hasEffectiveCapability(int capability) {
    // CapEff is a hexadecimal bit mask of effective capabilities, and the capability number is the
    // bit index. An unreadable status file reads as not held.
    const std::string hex = fieldValue(readTextFile("/proc/self/status"), "CapEff", ':');
    if (hex.empty()) {
        return false;
    }
    const unsigned long long mask = std::strtoull(hex.c_str(), nullptr, 16);
    return ((mask >> capability) & 1ull) != 0;
}

std::string programFolder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string exe(path, static_cast<size_t>(length));
    const size_t slash = exe.rfind('/');
    // readlink does not terminate the buffer, hence the explicit length. The folder keeps a lone
    // root slash: "/prog" gives "/", and "/opt/app/bin/prog" gives "/opt/app/bin".
    return slash == std::string::npos ? exe : exe.substr(0, slash == 0 ? 1 : slash);
}

double gigabytes(uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
}

} // namespace

std::string collapseBlanks(std::string_view text) {
    std::string result;
    bool pending_blank = false;
    for (const char c : text) {
        // Runs of blanks become one space. Leading and trailing blanks vanish because a blank only
        // becomes pending after some text: "  a \t b \n" gives "a b".
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            pending_blank = !result.empty();
            continue;
        }
        if (pending_blank) {
            result += ' ';
            pending_blank = false;
        }
        result += c;
    }
    return result;
}

std::string osReleaseName(std::string_view os_release_text) {
    // PRETTY_NAME is preferred, and NAME is the fallback.
    std::string name = unquote(fieldValue(os_release_text, "PRETTY_NAME", '='));
    if (name.empty()) {
        name = unquote(fieldValue(os_release_text, "NAME", '='));
    }
    return name;
}

uint64_t meminfoBytes(std::string_view meminfo_text, std::string_view field) {
    const std::string value = fieldValue(meminfo_text, field, ':');
    // meminfo values are in kB. strtoull stops at " kB", so "16384 kB" gives 16777216 bytes. A
    // missing field gives 0.
    return value.empty() ? 0 : std::strtoull(value.c_str(), nullptr, 10) * 1024ull;
}

bool CSysInfo::collect() {
    utsname names{};
    if (::uname(&names) == 0) {
        kernel_release = names.release;
        kernel_version = names.version;
        machine = names.machine;
        // Parses up to three leading dot-separated numbers. Fields that sscanf cannot fill keep
        // their previous values.
        std::sscanf(names.release, "%d.%d.%d", &os_major, &os_minor, &os_build);
    }
    is_64bit = sizeof(void*) == 8;
    std::string release = readTextFile("/etc/os-release");
    if (release.empty()) {
        release = readTextFile("/usr/lib/os-release");
    }
    os_name = osReleaseName(release);
    if (os_name.empty()) {
        // When uname failed, names stays zero-filled and the fixed name stands in.
        os_name = names.sysname[0] != '\0' ? names.sysname : "Linux";
    }

    readProcessor(*this);
    processor_count = affinityProcessorCount();
    features = detectCpuFeatures();

    const std::string meminfo = readTextFile("/proc/meminfo");
    total_physical = meminfoBytes(meminfo, "MemTotal");
    available_physical = meminfoBytes(meminfo, "MemAvailable");
    if (available_physical == 0) {
        // Kernels before 3.14 have no MemAvailable.
        available_physical = meminfoBytes(meminfo, "MemFree") + meminfoBytes(meminfo, "Cached");
    }
    total_swap = meminfoBytes(meminfo, "SwapTotal");
    available_swap = meminfoBytes(meminfo, "SwapFree");
    // The guard keeps the unsigned subtraction from wrapping. Example: 16 GiB total and 4 GiB
    // available give 100 - 25 = 75.
    if (total_physical > 0 && available_physical <= total_physical) {
        memory_load = static_cast<int>(100 - available_physical * 100 / total_physical);
    }

    is_admin = ::geteuid() == 0;
    constexpr int kCapSysNice = 23;
    // CAP_SYS_NICE is the capability that lets a process lower nice values.
    may_raise_nice = hasEffectiveCapability(kCapSysNice);
    if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name) {
        user_name = entry->pw_name;
    }
    program_folder = programFolder();
    // Counts as collected when either the processor name or the memory total was found. Otherwise
    // systemReport prints only the CPU line.
    collected_ = !processor_name.empty() || total_physical > 0;
    return collected_;
}

namespace {

struct ProcessorCache {
    std::once_flag once;
    std::string name;
    int count = 1;
};

ProcessorCache& processorCache() {
    static ProcessorCache cache;
    // call_once makes concurrent first callers wait for a single collection. The count is kept at
    // 1 or more even if detection gave less.
    std::call_once(cache.once, [] {
        CSysInfo info;
        info.collect();
        cache.name = info.processor_name;
        cache.count = std::max(info.processor_count, 1);
    });
    return cache;
}

} // namespace

const std::string& processorName() {
    return processorCache().name;
}

int processorCount() {
    return processorCache().count;
}

std::string systemReport(const CSysInfo& info, const SystemReportContext& context) {
    // An empty feature text falls back to "x86". It fills both the CPU-only line and the FPU line.
    const std::string features = context.feature_text.empty() ? "x86" : context.feature_text;
    std::string report;
    if (!info.collected()) {
        appendFormat(report, "CPU: %s\r\n", features.c_str());
        return report;
    }
    appendFormat(report, "OS: %s %s v%i.%i.%i %s\r\n", info.os_name.c_str(),
                 info.is_64bit ? "(x64)" : "(x86)", info.os_major, info.os_minor, info.os_build,
                 "");
    appendFormat(report, "CPU : %s x%i\r\nFPU : %s\r\nCPU Id: %s, %s\r\nAdmin rights: %s {%s}\r\n",
                 info.processor_name.c_str(), info.processor_count, features.c_str(),
                 info.processor_identifier.c_str(), info.processor_vendor.c_str(),
                 info.is_admin ? "Yes" : "No",
                 info.may_raise_nice ? "CAP_SYS_NICE:ON" : "CAP_SYS_NICE:OFF");
    appendFormat(report, "Memory: %.1fGB (free: %.1fGB) RAM\r\n", gigabytes(info.total_physical),
                 gigabytes(info.available_physical));
    // live_blocks is cast to int to match %i.
    appendFormat(report, "SonavirexMemory: %.1fGB RAM (%iobjs)\r\n", gigabytes(context.live_bytes),
                 static_cast<int>(context.live_blocks));
    appendFormat(report, "Browser folder: '%s'\r\nRecord folder: '%s'\r\nExport folder: '%s'\r\n",
                 context.browser_folder.c_str(), context.record_folder.c_str(),
                 context.export_folder.c_str());
    appendFormat(report, "Program folder: '%s'\r\nINI file: '%s'\r\n", info.program_folder.c_str(),
                 context.ini_path.c_str());
    return report;
}

} // namespace sonavirex
