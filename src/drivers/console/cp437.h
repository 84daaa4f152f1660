// Code page 437 as the PC's character generator draws it: every byte is a
// glyph, the control range included (1 is a smiling face, 13 a note), since
// video memory holds glyphs, not controls.
#pragma once

#include <cstdint>

namespace hunchly {

// The Unicode character that looks like a video memory byte. Byte 0 draws
// as a blank and maps to U+0020; 255 is the PC's other blank, U+00A0.
char32_t Cp437Glyph(std::uint8_t byte);

// The byte 128-255 whose glyph is `glyph`, or -1: how a character typed on
// a Unicode terminal reaches the door as the PC would have had it.
int Cp437ByteOf(char32_t glyph);

}  // namespace hunchly
