// The Minitel's codes that more than one part of KAP speaks: the prefixes of
// the keyboard's sequences, the byte after SEP of each function key, and the
// terminal's report that the connection is up. Freestanding, so that the
// program, the host's lines and the demo service read the same values.
#pragma once

#include <cstdint>

namespace minitel {

// SEP: a function key's code or a report follows.
inline constexpr uint8_t kSep = 0x13;
// SS2: an accent, then the letter it goes on, or a sign of the G2 set follows.
inline constexpr uint8_t kSs2 = 0x19;

// The byte after SEP of each function key.
inline constexpr uint8_t kEnvoi = 0x41;
inline constexpr uint8_t kRetour = 0x42;
inline constexpr uint8_t kRepetition = 0x43;
inline constexpr uint8_t kGuide = 0x44;
inline constexpr uint8_t kAnnulation = 0x45;
inline constexpr uint8_t kSommaire = 0x46;
inline constexpr uint8_t kCorrection = 0x47;
inline constexpr uint8_t kSuite = 0x48;
inline constexpr uint8_t kConnexionFin = 0x49;

// After SEP: the terminal's report that carrier has come up.
inline constexpr uint8_t kConnectionReport = 0x53;

}  // namespace minitel
