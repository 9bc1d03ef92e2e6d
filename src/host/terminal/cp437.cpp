#include "host/terminal/cp437.h"

#include <array>
#include <climits>
#include <cwchar>

namespace host {
namespace {

// Glyphs of code page 437, one row of sixteen per line.
// clang-format off
constexpr std::array<char16_t, 256> kGlyphs = {
    u' ', u'☺', u'☻', u'♥', u'♦', u'♣', u'♠', u'•', u'◘', u'○', u'◙', u'♂', u'♀', u'♪', u'♫', u'☼',
    u'►', u'◄', u'↕', u'‼', u'¶', u'§', u'▬', u'↨', u'↑', u'↓', u'→', u'←', u'∟', u'↔', u'▲', u'▼',
    u' ', u'!', u'"', u'#', u'$', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'@', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'[', u'\\', u']', u'^', u'_',
    u'`', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'{', u'|', u'}', u'~', u'⌂',
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç', u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù', u'ÿ', u'Ö', u'Ü', u'¢', u'£', u'¥', u'₧', u'ƒ',
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º', u'¿', u'⌐', u'¬', u'½', u'¼', u'¡', u'«', u'»',
    u'░', u'▒', u'▓', u'│', u'┤', u'╡', u'╢', u'╖', u'╕', u'╣', u'║', u'╗', u'╝', u'╜', u'╛', u'┐',
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'╞', u'╟', u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'╧',
    u'╨', u'╤', u'╥', u'╙', u'╘', u'╒', u'╓', u'╫', u'╪', u'┘', u'┌', u'█', u'▄', u'▌', u'▐', u'▀',
    u'α', u'ß', u'Γ', u'π', u'Σ', u'σ', u'µ', u'τ', u'Φ', u'Θ', u'Ω', u'δ', u'∞', u'φ', u'ε', u'∩',
    u'≡', u'±', u'≥', u'≤', u'⌠', u'⌡', u'÷', u'≈', u'°', u'∙', u'·', u'√', u'ⁿ', u'²', u'■', u'\u00A0',
};
// clang-format on

// What a terminal that shows only ASCII draws for each code instead: the
// letter without its accent, the nearest mark for a block, line or sign.
// clang-format off
constexpr char kAsciiStandIns[257] =
    " oo****.ooo?" "???*"  "><|!PS-|^v><L-^v"  // split: no trigraphs
    " !\"#$%&'()*+,-./"    "0123456789:;<=>?"
    "@ABCDEFGHIJKLMNO"    "PQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmno"    "pqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"    "EaAooouuyOUcLYPf"
    "aiounNao?--?" "?!<>" "###|++++++|+++++"
    "++++-++++++++-++"    "+++++++++++#####"
    "aBGpSsutFOOd8fen"    "=+><()/~o..vn2# ";
// clang-format on
static_assert(sizeof(kAsciiStandIns) == 257);

char ascii_stand_in(char32_t glyph) {
  for (unsigned code = 0; code < kGlyphs.size(); ++code) {
    if (kGlyphs[code] == glyph) return kAsciiStandIns[code];
  }
  return '?';
}

// Characters typed in another form of the same glyph.
struct Alias {
  char32_t ch;
  uint8_t code;
};
constexpr Alias kTypedAliases[] = {
    {U'β', 0xE1},       // the PC's ß doubles as beta
    {U'μ', 0xE6},       // Greek mu for the micro sign
    {U'\u2126', 0xEA},  // ohm sign
    {U'∈', 0xEE},       // element of, drawn as epsilon
};

// DEL shows as ⌂ but is not typed as one.
bool typable(unsigned code) { return code != 0x7F; }

}  // namespace

char32_t cp437_glyph(uint8_t code) { return kGlyphs[code]; }

std::optional<uint8_t> cp437_from_unicode(char32_t ch) {
  for (unsigned code = 0x20; code < 0x100; ++code) {
    if (typable(code) && kGlyphs[code] == ch) return static_cast<uint8_t>(code);
  }
  for (const Alias& alias : kTypedAliases) {
    if (alias.ch == ch) return alias.code;
  }
  return std::nullopt;
}

char32_t glyph_for_locale(char32_t glyph) {
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  return std::wcrtomb(buffer, static_cast<wchar_t>(glyph), &state) == static_cast<size_t>(-1)
             ? static_cast<char32_t>(ascii_stand_in(glyph))
             : glyph;
}

std::string cp437_to_locale_text(std::string_view cp437_text) {
  std::string out;
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (char byte : cp437_text) {
    if (byte == '\n' || byte == '\t' || byte == '\r') {
      out += byte;
      continue;
    }
    const auto glyph = static_cast<wchar_t>(cp437_glyph(static_cast<uint8_t>(byte)));
    const size_t length = std::wcrtomb(buffer, glyph, &state);
    if (length == static_cast<size_t>(-1)) {
      state = {};
      out += kAsciiStandIns[static_cast<uint8_t>(byte)];
    } else {
      out.append(buffer, length);
    }
  }
  return out;
}

}  // namespace host
