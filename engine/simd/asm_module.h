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

} // namespace sonavirex::Asm_x64
