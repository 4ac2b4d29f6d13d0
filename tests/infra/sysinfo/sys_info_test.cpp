/*
 * Checks the processor and system texts: which CPU features are listed as usable, how the
 * per-feature report is laid out, how processor names, os-release and meminfo text are parsed, and
 * the system report built from a collected CSysInfo.
 */
#include "infra/sysinfo/cpu_features.h"
#include "infra/sysinfo/sys_info.h"

#include <string>

#include <gtest/gtest.h>

namespace sonavirex {
namespace {

TEST(CpuFeatureText, ListsUsableFeaturesThenTheLibrary) {
    CpuFeatures features;
    EXPECT_EQ(cpuFeatureText(features, "Asm_x64 1.0"), "SIMD: Asm_x64 1.0");
    features.set(CpuFeature::SSE2, true, true);
    features.set(CpuFeature::MMX, true, true);
    features.set(CpuFeature::SSE, true, true);
    features.set(CpuFeature::AVX, true, false); // the kernel does not save the registers
    // A feature is listed only when both flags given to set are true. Usable ones come in a fixed
    // order, not the order set, followed by CRLF and the SIMD line.
    EXPECT_EQ(cpuFeatureText(features, "Asm_x64 1.0"), "MMX,SSE,SSE2\r\nSIMD: Asm_x64 1.0");
}

TEST(CpuFeatureText, ReportHasOneLinePerFeature) {
    CpuFeatures features;
    features.set(CpuFeature::AVX2, true, false);
    const std::string report = cpuFeatureReport(features, "Asm_x64", "0.1");
    EXPECT_EQ(report.rfind("Asm_x64 0.1\n", 0), 0u);
    // Each feature line shows the two flags as Y or N separated by tabs, and the report has one
    // line per feature plus three others.
    EXPECT_NE(report.find("  cpuid_AVX2             = Y\tN\t"), std::string::npos) << report;
    size_t lines = 0;
    for (const char c : report) {
        lines += c == '\n';
    }
    EXPECT_EQ(lines, 3 + kCpuFeatureCount);
}

TEST(CpuFeatureText, ThisProcessorHasTheX86_64Baseline) {
    const CpuFeatures features = detectCpuFeatures();
    EXPECT_TRUE(features.usable(CpuFeature::SSE));
    EXPECT_TRUE(features.usable(CpuFeature::SSE2));
    // AVX2 is never usable without AVX.
    EXPECT_EQ(features.usable(CpuFeature::AVX2) && !features.usable(CpuFeature::AVX), false);
}

TEST(SysInfoText, ProcessorNamesLoseSurplusBlanks) {
    EXPECT_EQ(collapseBlanks("  Intel(R)  Core(TM)   i7-8700  CPU @ 3.20GHz   "),
              "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
    EXPECT_EQ(collapseBlanks("   "), "");
}

TEST(SysInfoText, ReadsOsReleaseAndMeminfo) {
    // PRETTY_NAME wins over NAME and quotes are stripped; NAME alone is used when PRETTY_NAME is
    // absent.
    EXPECT_EQ(osReleaseName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                            "(bookworm)\"\nID=debian\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(osReleaseName("NAME=Alpine\n"), "Alpine");
    const char* meminfo = "MemTotal:       16318540 kB\nMemFree:  100 kB\n"
                          "MemAvailable:   8000000 kB\nSwapTotal: 0 kB\n";
    // Values are read in kB and multiplied by 1024. The key must match whole, so Mem finds
    // nothing, and a missing key gives 0.
    EXPECT_EQ(meminfoBytes(meminfo, "MemTotal"), 16318540ull * 1024);
    EXPECT_EQ(meminfoBytes(meminfo, "MemAvailable"), 8000000ull * 1024);
    EXPECT_EQ(meminfoBytes(meminfo, "Mem"), 0u);
    EXPECT_EQ(meminfoBytes(meminfo, "SwapFree"), 0u);
}

TEST(SysInfo, CollectsThisMachineAndReportsIt) {
    CSysInfo info;
    ASSERT_TRUE(info.collect());
    EXPECT_GE(info.processor_count, 1);
    EXPECT_GT(info.total_physical, 0u);
    EXPECT_EQ(processorCount(), info.processor_count);
    EXPECT_EQ(processorName(), info.processor_name);

    SystemReportContext context;
    context.ini_path = "/home/u/.config/Sonavirex/Sonavirex.INI";
    context.feature_text = cpuFeatureText(info.features, "Asm_x64");
    const std::string report = systemReport(info, context);
    EXPECT_EQ(report.rfind("OS: ", 0), 0u) << report;
    EXPECT_NE(report.find("\r\nCPU : " + info.processor_name + " x"), std::string::npos);
    // The FPU line holds at least the x86-64 baseline checked above.
    EXPECT_NE(report.find("FPU : MMX,SSE,SSE2"), std::string::npos) << report;
    EXPECT_NE(report.find("INI file: '/home/u/.config/Sonavirex/Sonavirex.INI'\r\n"),
              std::string::npos);
}

TEST(SysInfo, WithoutCollectionOnlyTheCpuLine) {
    SystemReportContext context;
    // Without collect only the CPU line is written: x86 when no feature text is given, otherwise
    // the feature text itself.
    EXPECT_EQ(systemReport(CSysInfo(), context), "CPU: x86\r\n");
    context.feature_text = "SSE\r\nSIMD: x";
    EXPECT_EQ(systemReport(CSysInfo(), context), "CPU: SSE\r\nSIMD: x\r\n");
}

} // namespace
} // namespace sonavirex
