// The kernel set: the names read and written, what SONAVIREX_SIMD asks of
// processors of each width (never more than the processor runs, anything
// unknown ignored), and that forcing a set switches every selection to that
// set's forms and back.

#include "engine/simd/asm_module.h"
#include "engine/simd/direct_map.h"
#include "engine/simd/lag_window.h"

#include <string>

#include <gtest/gtest.h>

namespace sonavirex::Asm_x64 {
namespace {

constexpr SimdLevel kLevels[] = {SimdLevel::Sse, SimdLevel::Avx2, SimdLevel::Avx512};

// Each set's name must parse back to that set. Parsing takes only the exact lower-case names.
// Other cases, short forms, stray spaces, the empty string and a null pointer all fail.
TEST(SimdLevel, NamesReadBack) {
    for (SimdLevel level : kLevels) {
        SimdLevel read = SimdLevel::Sse;
        ASSERT_TRUE(parseSimdLevel(simdLevelName(level), &read)) << simdLevelName(level);
        EXPECT_EQ(read, level);
    }
    // The output starts at Avx2, so an unchanged value shows that a failed parse never writes to
    // it.
    for (const char* bad : {"", "AVX2", "avx", "avx-512", "sse2", " avx2", "avx2 ", "512"}) {
        SimdLevel read = SimdLevel::Avx2;
        EXPECT_FALSE(parseSimdLevel(bad, &read)) << '"' << bad << '"';
        EXPECT_EQ(read, SimdLevel::Avx2) << "left untouched on failure";
    }
    SimdLevel read = SimdLevel::Sse;
    EXPECT_FALSE(parseSimdLevel(nullptr, &read));
}

TEST(SimdLevel, SettingIsNarrowedToTheProcessor) {
    struct Case {
        const char* text;
        SimdLevel cpu;
        SimdLevel expected;
        bool understood;
    };
    // Unset or empty text keeps the processor's own set. A known name is narrowed to what the
    // processor runs, so avx512 on an Avx2 processor gives Avx2. Unknown or wrongly cased text is
    // ignored: it falls back to the processor's set and reports understood as false.
    const Case cases[] = {
        {nullptr, SimdLevel::Avx512, SimdLevel::Avx512, true},
        {"", SimdLevel::Avx2, SimdLevel::Avx2, true},
        {"sse", SimdLevel::Avx512, SimdLevel::Sse, true},
        {"avx2", SimdLevel::Avx512, SimdLevel::Avx2, true},
        {"avx512", SimdLevel::Avx512, SimdLevel::Avx512, true},
        {"avx512", SimdLevel::Avx2, SimdLevel::Avx2, true},
        {"avx512", SimdLevel::Sse, SimdLevel::Sse, true},
        {"avx2", SimdLevel::Sse, SimdLevel::Sse, true},
        {"sse", SimdLevel::Sse, SimdLevel::Sse, true},
        {"fast", SimdLevel::Avx2, SimdLevel::Avx2, false},
        {"AVX512", SimdLevel::Sse, SimdLevel::Sse, false},
    };
    for (const Case& c : cases) {
        // This starts as the opposite of the expected flag, so the check below passes only if the
        // call writes it.
        bool understood = !c.understood;
        EXPECT_EQ(simdLevelForSetting(c.text, c.cpu, &understood), c.expected)
            << (c.text != nullptr ? c.text : "(unset)") << " on " << simdLevelName(c.cpu);
        EXPECT_EQ(understood, c.understood) << (c.text != nullptr ? c.text : "(unset)");
    }
}

// The processor's set follows its features: Avx512 exactly when it has AVX-512, and anything above
// Sse exactly when it has AVX2.
TEST(SimdLevel, ProcessorLevelMatchesItsFeatures) {
    const SimdLevel cpu = cpuSimdLevel();
    EXPECT_EQ(cpu == SimdLevel::Avx512, cpuHasAvx512());
    EXPECT_EQ(cpu != SimdLevel::Sse, cpuHasAvx2());
}

TEST(SimdLevel, ForcingSwitchesEverySelectionAndNeverWidens) {
    const SimdLevel cpu = cpuSimdLevel();
    for (SimdLevel level : kLevels) {
        const SimdLevel inForce = forceSimdLevel(level);
        // Forcing never widens. The result is the smaller of the request and the processor's set,
        // compared by integer value, and every selector then returns that set's form.
        const SimdLevel expected = int(level) <= int(cpu) ? level : cpu;
        ASSERT_EQ(inForce, expected) << simdLevelName(level);
        EXPECT_EQ(simdLevel(), expected);
        EXPECT_EQ(useAvx2(), expected != SimdLevel::Sse);
        EXPECT_EQ(useAvx512(), expected == SimdLevel::Avx512);
        EXPECT_EQ(selectDirectMap(), directMapFor(expected)) << simdLevelName(level);
        EXPECT_EQ(selectLagWindow(), lagWindowFor(expected)) << simdLevelName(level);
    }
    // The forced set stays in effect after the loop, since simdLevel() reads it back with no
    // argument. It is set back to the processor's set so the tests that follow see their usual
    // selection.
    forceSimdLevel(cpu);
    EXPECT_EQ(simdLevel(), cpu);
}

TEST(SimdLevel, EachSetHasItsOwnForms) {
    EXPECT_EQ(directMapFor(SimdLevel::Sse), &directMapPlain);
    EXPECT_EQ(directMapFor(SimdLevel::Avx2), &avx2::directMap);
    EXPECT_EQ(directMapFor(SimdLevel::Avx512), &avx512::directMap);
    EXPECT_EQ(lagWindowFor(SimdLevel::Sse), &lagWindowPlain);
    EXPECT_EQ(lagWindowFor(SimdLevel::Avx2), &avx2::lagWindow);
    EXPECT_EQ(lagWindowFor(SimdLevel::Avx512), &avx512::lagWindow);
    // The AVX2 direct map reports its own window reach, while the AVX-512 form reports the general
    // one.
    EXPECT_EQ(directMapWindowReach(&avx2::directMap), kDirectMapAvx2WindowReach);
    EXPECT_EQ(directMapWindowReach(&avx512::directMap), kDirectMapWindowReach);
}

} // namespace
} // namespace sonavirex::Asm_x64
