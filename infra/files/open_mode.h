#pragma once

namespace sonavirex {

// Mode bits of openFile. The low four bits say what this opener does and,
// with it, what others may do meanwhile.
inline constexpr unsigned kOpenRead = 0x1;      // others may read and write
inline constexpr unsigned kOpenWrite = 0x2;     // existing file; others may only read
inline constexpr unsigned kOpenReadWrite = 0x4; // existing file; others may only read
inline constexpr unsigned kOpenAccessMask = 0xF;
inline constexpr unsigned kOpenSequential = 0x2000; // read-ahead hint for front-to-back reads
inline constexpr unsigned kOpenNoSharing = 0x4000;  // nobody else may open the file meanwhile
inline constexpr unsigned kOpenCreate = 0x8000; // create or truncate, read and write, no sharing

} // namespace sonavirex
