/*
 * Turns a captured text screen into plain text, terminal text with SGR colours, or an HTML page.
 * The three writers walk the cells row by row, map each character through text_glyph() and encode
 * it with append_utf8(), which the HTML writer reaches through its escaper. The two coloured
 * writers resolve a cell's attribute with cell_colours() and write markup only where the colours
 * change within a row. Nothing is kept between calls.
 */
#include "host/render/formats/text_formats.h"

#include <cstdio>
#include <set>

#include "host/terminal/cp437.h"

namespace host {
namespace {

// Encodes code points up to U+FFFF in one to three bytes: U+2588 becomes E2 96 88. There is no
// four-byte form here.
void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

// The glyph of a cell as text: a blank for the codes the PC shows blank.
char32_t text_glyph(uint8_t code) {
  const char32_t glyph = cp437_glyph(code);
  return glyph == U'\u00A0' ? U' ' : glyph;
}

std::string hex_colour(uint8_t rgbRGB) {
  const Rgb rgb = ega_rgb(rgbRGB);
  // Exactly "#rrggbb" and its terminating zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb.r, rgb.g, rgb.b);
  return text;
}

void append_html_escaped(std::string& out, char32_t ch) {
  switch (ch) {
    case U'<':
      out += "&lt;";
      break;
    case U'>':
      out += "&gt;";
      break;
    case U'&':
      out += "&amp;";
      break;
    case U'"':
      out += "&quot;";
      break;
    default:
      append_utf8(out, ch);
  }
}

// Control bytes are dropped, while bytes from 0x80 up pass through unchanged, so a UTF-8 title
// keeps its characters.
std::string html_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '<' || c == '>' || c == '&' || c == '"') {
      append_html_escaped(out, static_cast<unsigned char>(c));
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string glyph_text(uint8_t code) {
  std::string text;
  append_utf8(text, text_glyph(code));
  return text;
}

std::string screen_text(const ScreenShot& shot) {
  std::string out;
  for (unsigned row = 0; row < shot.rows; ++row) {
    std::string line;
    for (unsigned col = 0; col < shot.columns; ++col)
      append_utf8(line, text_glyph(shot.ch(row, col)));
    // On a blank row find_last_not_of() gives npos, and npos + 1 wraps to 0: the whole line goes
    // and only its newline remains.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out.push_back('\n');
  }
  return out;
}

std::string screen_ansi(const ScreenShot& shot) {
  std::string out;
  for (unsigned row = 0; row < shot.rows; ++row) {
    bool started = false;
    CellColours current{};
    for (unsigned col = 0; col < shot.columns; ++col) {
      const CellColours colours = cell_colours(shot, shot.attr(row, col));
      // Without `started`, a first cell whose colours equal the initial `current` would get no
      // sequence.
      if (!started || colours != current) {
        const Rgb fg = ega_rgb(colours.fg);
        const Rgb bg = ega_rgb(colours.bg);
        char sgr[64];
        // The leading 0 resets first, so blinking or underlining from the previous run does not
        // carry into this one.
        std::snprintf(sgr, sizeof sgr, "\x1b[0;38;2;%u;%u;%u;48;2;%u;%u;%u%s%sm", fg.r, fg.g, fg.b,
                      bg.r, bg.g, bg.b, colours.blink ? ";5" : "", colours.underline ? ";4" : "");
        out += sgr;
        current = colours;
        started = true;
      }
      append_utf8(out, text_glyph(shot.ch(row, col)));
    }
    out += "\x1b[0m\n";
  }
  return out;
}

std::string screen_html(const ScreenShot& shot, std::string_view title) {
  // The colours in use, so that the style sheet gets one rule for each, however many spans share
  // it.
  std::set<uint8_t> foregrounds;
  std::set<uint8_t> backgrounds;
  std::string body;
  for (unsigned row = 0; row < shot.rows; ++row) {
    bool open = false;
    CellColours current{};
    for (unsigned col = 0; col < shot.columns; ++col) {
      const CellColours colours = cell_colours(shot, shot.attr(row, col));
      if (!open || colours != current) {
        if (open) body += "</span>";
        char span[64];
        std::snprintf(span, sizeof span, "<span class=\"f%u b%u%s%s\">", colours.fg, colours.bg,
                      colours.blink ? " k" : "", colours.underline ? " u" : "");
        body += span;
        foregrounds.insert(colours.fg);
        backgrounds.insert(colours.bg);
        current = colours;
        open = true;
      }
      append_html_escaped(body, text_glyph(shot.ch(row, col)));
    }
    body += "</span>\n";
  }
  std::string style;
  for (uint8_t fg : foregrounds)
    style += ".f" + std::to_string(fg) + "{color:" + hex_colour(fg) + "}\n";
  for (uint8_t bg : backgrounds) {
    style += ".b" + std::to_string(bg) + "{background:" + hex_colour(bg) + "}\n";
  }
  // A 40-column screen is stretched from its left edge to the width of 80 columns, as the monitor
  // shows it.
  const char* stretch = shot.columns == 40 ? "pre{transform:scaleX(2);transform-origin:0 0}\n" : "";
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + html_escaped(title) +
         "</title>\n<style>\n"
         "body{background:#000;margin:1em}\n"
         "pre{font-family:\"DejaVu Sans Mono\",monospace;font-size:16px;line-height:1;margin:0}\n" +
         stretch +
         ".u{text-decoration:underline}\n"
         ".k{animation:blink 1s step-end infinite}\n"
         "@keyframes blink{50%{color:transparent}}\n" +
         style + "</style></head>\n<body><pre>" + body + "</pre></body></html>\n";
}

}  // namespace host
