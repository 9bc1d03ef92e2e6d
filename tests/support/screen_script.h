// A small language for decoder tests: byte strings written with readable
// names for control codes, and expectations about the screen and the line
// written as short statements.
//
// Bytes: every character stands for itself, except <NAME> for a control code
// (<NUL> .. <US>, with <SS2> <SEP> <REP> aliases, and <DEL>), <xHH> for any
// byte, and <lt> for "<" itself. "<ESC>A<US>AA" is ESC 0x41 US 0x41 0x41.
//
// Expectations, separated by ";" or new lines (columns and rows in decimal,
// cells counted from 0; text in quotes uses the byte notation above and stands
// for code page 437 characters):
//   cursor C R            the cursor is at column C, row R
//   text C R "abc"        the cells from (C, R) on hold these characters
//   row R "abc"           row R starts with these characters, the rest blank
//   blank R               row R holds only spaces
//   attr C R 0F 1C        the cells from (C, R) on have these attributes
//   attr C R 07*40        ... the same attribute N times
//   sent "<x01>ZRPW"      these bytes went out on the line since the last check
//   visible 0|1           the cursor is hidden or shown
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/rig.h"

namespace screen_script {

// The bytes that a script stands for.
std::string bytes(std::string_view script);

// What differs between the rig's screen or line and the expectations, one
// line per difference; empty when everything holds. Takes the line's sent
// bytes when a `sent` statement asks for them.
std::string check(rig::Rig& rig, std::string_view expectations);

// The UTF-8 glyph of a code page 437 character.
std::string cp437_glyph(uint8_t c);

// The 40 x 25 page as text: characters as glyphs, then the attributes as two
// hex digits per cell, then the cursor. The form of the golden page files.
std::string dump(const rig::Rig& rig);

// Every cell of the 25 rows (40 or 80 columns), the cursor and its
// visibility, for comparing two runs.
std::string snapshot(const rig::Rig& rig);

}  // namespace screen_script
