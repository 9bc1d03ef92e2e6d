// How to say what the videotex codes are: the Minitel's names for the codes,
// the colours, the accents of the supplementary set and the protocol
// sequences, and what each code asks the terminal to do. What the terminal
// did with a byte is never taken from here but from its decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// A byte as it stands in a sequence: the name of a control code ("CR",
// "ESC"), "SP" for the space, the character itself from "!" to "~", "DEL",
// and the hex number of a byte above it ("8F").
std::string byte_name(uint8_t byte);

// The name of a control code 0x00 to 0x1F ("BEL", "SS2").
std::string_view control_name(uint8_t code);

// What a control code asks for in the normal state; empty for the codes
// the terminal does not carry out, and for those that open a sequence.
std::string_view control_action(uint8_t code);

// Minitel colour 0 to 7 ("red").
std::string_view colour_name(uint8_t colour);

// What the byte after ESC selects, when it selects an attribute.
struct EscapeAttribute {
  enum class Colour : uint8_t { none, foreground, background };
  Colour colour;           // a colour: its name follows the words
  std::string_view words;  // "foreground", "double height"
};
std::optional<EscapeAttribute> escape_attribute(uint8_t byte);

// The name of the sequence that ESC `byte` opens ("PRO1", "G0 designation"),
// or empty.
std::string_view escape_sequence_name(uint8_t byte);

// The accent a byte after SS2 stands for ("acute"), or empty.
std::string_view accent_name(uint8_t byte);

// The name of a PRO1 query ("ENQROM"), or empty.
std::string_view pro1_name(uint8_t query);

// The name of a PRO2 command and its parameter ("START ROULEAU"), or empty.
std::string_view pro2_name(uint8_t command, uint8_t parameter);

}  // namespace host
