/*
 * Checks the mapping between PC code page bytes and Unicode glyphs in both directions. The
 * printable bytes are held against the C library's own table and a sample of the others against
 * listed glyphs. Further tests ask that glyphs be distinct, one column wide and, for the upper
 * half, lead back to their bytes.
 */
#include "drivers/console/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <clocale>
#include <cwchar>
#include <set>
#include <string>

namespace hunchly {
namespace {

// The C library's own IBM437 table, for every byte it treats as a glyph (it
// reads 0-31 and 127 as controls).
TEST(Cp437, AgreesWithTheCLibrarysCodePage) {
  iconv_t convert = ::iconv_open("UTF-32LE", "IBM437");
  ASSERT_NE(convert, reinterpret_cast<iconv_t>(-1));
  int checked = 0;
  for (int byte = 32; byte < 256; ++byte) {
    if (byte == 127) continue;
    char in = static_cast<char>(byte);
    unsigned char out[4] = {};
    char* inPtr = &in;
    char* outPtr = reinterpret_cast<char*>(out);
    // iconv moves the pointers and lowers the counts as it converts, so all four are set up again
    // for each byte.
    std::size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(::iconv(convert, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
    // Put together from the lowest byte up, so the host's byte order does not matter: B0h gives 91
    // 25 00 00, which is 2591h.
    const char32_t expected =
        static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    EXPECT_EQ(Cp437Glyph(static_cast<std::uint8_t>(byte)), expected) << "byte " << byte;
    ++checked;
  }
  ::iconv_close(convert);
  // 32 to 255 are 224 bytes, less 127.
  EXPECT_EQ(checked, 223);
}

TEST(Cp437, TheControlRangeShowsThePcGlyphs) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  for (const Case& c :
       {Case{0, U' '}, Case{1, U'☺'}, Case{2, U'☻'}, Case{3, U'♥'}, Case{7, U'•'}, Case{10, U'◙'},
        Case{13, U'♪'}, Case{27, U'←'}, Case{31, U'▼'}, Case{127, U'⌂'}})
    EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << "byte " << int{c.byte};
}

TEST(Cp437, EveryByteButZeroHasItsOwnGlyph) {
  std::set<char32_t> glyphs;
  // Byte 0 is left out because it shows the same blank as byte 32.
  for (int byte = 1; byte < 256; ++byte) glyphs.insert(Cp437Glyph(static_cast<std::uint8_t>(byte)));
  EXPECT_EQ(glyphs.size(), 255u);
}

TEST(Cp437, EveryGlyphTakesOneColumn) {
  // Copied, since a later setlocale may overwrite the returned string; wcwidth depends on this
  // locale.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (int byte = 0; byte < 256; ++byte)
    EXPECT_EQ(::wcwidth(static_cast<wchar_t>(Cp437Glyph(static_cast<std::uint8_t>(byte)))), 1)
        << "byte " << byte;
  std::setlocale(LC_CTYPE, previous.c_str());
}

TEST(Cp437, AGlyphLeadsBackToItsByte) {
  for (int byte = 128; byte < 256; ++byte)
    EXPECT_EQ(Cp437ByteOf(Cp437Glyph(static_cast<std::uint8_t>(byte))), byte);
  EXPECT_EQ(Cp437ByteOf(U'€'), -1);
  EXPECT_EQ(Cp437ByteOf(U'☺'), -1);  // the control glyphs are never typed as bytes
}

}  // namespace
}  // namespace hunchly
