#pragma once

// The weights of the 3x enlargement, [i][j][corner] for corners s00, s01,
// s10, s11: exact ninths and thirds.

namespace sonavirex::Asm_x64 {

inline constexpr float kEnlargeWeights[3][3][4] = {
    {{1.0f, 0.0f, 0.0f, 0.0f},
     {2.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f},
     {1.0f / 3.0f, 2.0f / 3.0f, 0.0f, 0.0f}},
    {{2.0f / 3.0f, 0.0f, 1.0f / 3.0f, 0.0f},
     {4.0f / 9.0f, 2.0f / 9.0f, 2.0f / 9.0f, 1.0f / 9.0f},
     {2.0f / 9.0f, 4.0f / 9.0f, 1.0f / 9.0f, 2.0f / 9.0f}},
    {{1.0f / 3.0f, 0.0f, 2.0f / 3.0f, 0.0f},
     {2.0f / 9.0f, 1.0f / 9.0f, 4.0f / 9.0f, 2.0f / 9.0f},
     {1.0f / 9.0f, 2.0f / 9.0f, 2.0f / 9.0f, 4.0f / 9.0f}},
};

} // namespace sonavirex::Asm_x64
