#pragma once

namespace sonavirex::Asm_x64 {

// The module keeps no state; these only count references, for the program's
// start and end lines.
int asmInit();
int asmDone();
int asmReferences();

// AVX2 and FMA present (the AVX2 forms are chosen only then).
bool cpuHasAvx2();

// AVX-512 foundation present (the direct map's wide form).
bool cpuHasAvx512();

// The kernel sets, narrowest first. Every routine has a form for each; a set
// the processor lacks is never run.
enum class SimdLevel { Sse = 0, Avx2 = 1, Avx512 = 2 };

// The widest set this processor runs.
SimdLevel cpuSimdLevel();

// The set the kernels are chosen from: the processor's, or a narrower one
// forced by SONAVIREX_SIMD=sse|avx2|avx512 (read once, at the first call) or
// by forceSimdLevel. A forced set wider than the processor's is narrowed to
// it. Selections made before a change keep their routines.
SimdLevel simdLevel();

// Forces a set (tests, benchmarks, --simd); returns the set now in force
// (narrowed to the processor's).
SimdLevel forceSimdLevel(SimdLevel level);

// "sse", "avx2", "avx512".
const char* simdLevelName(SimdLevel level);
// Reads one of those names; false for anything else.
bool parseSimdLevel(const char* text, SimdLevel* level);

// What a SONAVIREX_SIMD value asks of a processor whose widest set is cpu:
// the named set narrowed to cpu; cpu itself when the text is null or empty.
// understood is false (and cpu returned) for text that names no set.
SimdLevel simdLevelForSetting(const char* text, SimdLevel cpu, bool* understood);

// Whether the chosen set includes AVX2 (with FMA), or AVX-512.
bool useAvx2();
bool useAvx512();

} // namespace sonavirex::Asm_x64
