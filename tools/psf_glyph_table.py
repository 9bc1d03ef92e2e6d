#!/usr/bin/env python3
"""Turns an 8x16 PC console font (PSF 1 or 2, gzipped or not) into a C++
table of its glyphs by Unicode character, taken from the font's own Unicode
table, so the program carries the font and needs no font file at run time.

    psf_glyph_table.py FONT.psf.gz OUT.cpp
"""

import gzip
import struct
import sys

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE512 = 0x01
PSF1_MODEHASTAB = 0x02
PSF2_MAGIC = b"\x72\xb5\x4a\x86"
PSF2_HAS_UNICODE_TABLE = 0x01


def read_font(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if data[:2] == PSF1_MAGIC:
        return read_psf1(data)
    if data[:4] == PSF2_MAGIC:
        return read_psf2(data)
    sys.exit("%s: not a PSF font" % path)


def read_psf1(data):
    mode, height = data[2], data[3]
    count = 512 if mode & PSF1_MODE512 else 256
    glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
    chars = {}
    if mode & PSF1_MODEHASTAB:
        table = data[4 + count * height:]
        glyph, in_sequence = 0, False
        for pos in range(0, len(table) - 1, 2):
            (unit,) = struct.unpack_from("<H", table, pos)
            if unit == 0xFFFF:
                glyph, in_sequence = glyph + 1, False
            elif unit == 0xFFFE:
                in_sequence = True
            elif not in_sequence and glyph < count:
                chars.setdefault(unit, glyph)
    return 8, height, glyphs, chars


def read_psf2(data):
    _, _, header, flags, count, size, height, width = struct.unpack_from("<8I", data)
    glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
    chars = {}
    if flags & PSF2_HAS_UNICODE_TABLE:
        table = data[header + count * size:]
        for glyph, entry in enumerate(table.split(b"\xff")[:count]):
            single = entry.split(b"\xfe")[0]
            for ch in single.decode("utf-8", "replace"):
                chars.setdefault(ord(ch), glyph)
    return width, height, glyphs, chars


def main():
    font, out = sys.argv[1], sys.argv[2]
    width, height, glyphs, chars = read_font(font)
    if width != 8 or height != 16:
        sys.exit("%s: an 8x16 font is needed, this one is %dx%d" % (font, width, height))
    if not chars:
        sys.exit("%s: the font has no Unicode table" % font)
    lines = [
        "// Generated from %s by tools/psf_glyph_table.py: do not edit." % font.split("/")[-1],
        '#include "host/render/formats/vga_font.h"',
        "",
        "namespace host {",
        "",
        "const FontGlyph kFontGlyphs[] = {",
    ]
    for ch in sorted(chars):
        rows = ", ".join("0x%02X" % b for b in glyphs[chars[ch]])
        lines.append("    {0x%04X, {%s}}," % (ch, rows))
    lines += ["};", "const size_t kFontGlyphCount = sizeof kFontGlyphs / sizeof kFontGlyphs[0];",
              "", "}  // namespace host", ""]
    with open(out, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
