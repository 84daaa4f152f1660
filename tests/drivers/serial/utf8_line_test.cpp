/*
 * Checks the conversion between code page 437 and UTF-8 in both directions. Going out, Cp437ToUtf8
 * converts a whole buffer in one call; coming back, a Utf8ToCp437 object keeps an unfinished
 * character between calls, so input may arrive in pieces. The helpers ToUtf8 and Decode provide
 * the output buffers and check how much was written, and the tables of cases run through them, the
 * incoming ones whole and cut at each position.
 */
#include "drivers/serial/utf8_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hunchly {
namespace {

// The span only views the string, so the string must outlive it; a temporary made in a call's
// argument lasts just until that full expression ends.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string ToUtf8(const std::string& cp437) {
  // The converter gets a bare pointer and no size, so the buffer has to hold the worst case,
  // kUtf8Growth bytes for each input byte.
  std::vector<std::uint8_t> out(cp437.size() * kUtf8Growth);
  const std::size_t n = Cp437ToUtf8(Bytes(cp437), out.data());
  EXPECT_LE(n, out.size());
  return {out.begin(), out.begin() + static_cast<long>(n)};
}

// The decoder fed the bytes in the pieces given by `cuts` (positions).
std::string Decode(const std::string& utf8, const std::vector<std::size_t>& cuts) {
  // One decoder serves all the pieces; a new one for each would lose a character split between two
  // of them.
  Utf8ToCp437 decoder;
  std::string out;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  // The end of the text closes the last piece: cuts {2} on five bytes give 0 to 2 and 2 to 5. Cuts
  // must ascend, or to - from would wrap around.
  ends.push_back(utf8.size());
  for (const std::size_t to : ends) {
    // The extra byte keeps the buffer from being empty when a piece has no bytes.
    std::vector<std::uint8_t> piece(to - from + 1);
    const std::size_t n = decoder.Decode(Bytes(utf8).subspan(from, to - from), piece.data());
    // A piece never decodes to more bytes than it has, even when it completes a character begun
    // earlier.
    EXPECT_LE(n, to - from);
    out.append(piece.begin(), piece.begin() + static_cast<long>(n));
    from = to;
  }
  return out;
}

// Both texts are std::string because the control code row holds a NUL, which would end a plain C
// string early.
struct Case {
  const char* name;
  std::string cp437;
  std::string utf8;
};

// Both directions: what the door sends and what a UTF-8 terminal sends back.
const Case kBothWays[] = {
    {"ascii and colour sequences", "\x1b[1;33mGuess\r\n", "\x1b[1;33mGuess\r\n"},
    {"control codes", std::string("\x01\x07\x08\x0c\x7f\0", 6),
     std::string("\x01\x07\x08\x0c\x7f\0", 6)},
    {"box drawing", "\xc9\xcd\xbb\xba\xc8\xbc", "╔═╗║╚╝"},
    {"single lines and blocks", "\xda\xc4\xbf\xb0\xb1\xb2\xdb\xdf", "┌─┐░▒▓█▀"},
    {"accented letters", "\x82\x85\x87\x94\x81\xa4\x8e\x99\x9a", "éàçöüñÄÖÜ"},
    {"currency, greek and maths", "\x9c\x9d\xe1\xe3\xe6\xf1\xf8\xfd", "£¥ßπµ±°²"},
    {"the PC's other blank", "\xff", "\u00a0"},
};

TEST(Utf8Line, Cp437GoesOutAsUtf8) {
  for (const Case& c : kBothWays) EXPECT_EQ(ToUtf8(c.cp437), c.utf8) << c.name;
}

TEST(Utf8Line, Utf8ComesBackAsCp437WholeAndSplitAnywhere) {
  for (const Case& c : kBothWays) {
    EXPECT_EQ(Decode(c.utf8, {}), c.cp437) << c.name;
    for (std::size_t cut = 1; cut < c.utf8.size(); ++cut)
      EXPECT_EQ(Decode(c.utf8, {cut}), c.cp437) << c.name << " cut at " << cut;
    // With a cut after each byte, a three-byte character such as a box drawing one spans three
    // Decode calls.
    std::vector<std::size_t> every;
    for (std::size_t cut = 1; cut < c.utf8.size(); ++cut) every.push_back(cut);
    EXPECT_EQ(Decode(c.utf8, every), c.cp437) << c.name << " byte by byte";
  }
}

// What a caller may type that code page 437 cannot hold, or that is not
// UTF-8 at all: dropped, and what follows it is read as usual.
const Case kTypedIn[] = {
    {"not in the code page", "a-b-c", "a€-b✓-c"},
    {"outside the BMP", "ok", "o\xf0\x9f\x98\x80k"},
    {"glyphs of control codes are no control codes", "ab", "a☺♥b"},
    {"stray continuation bytes", "ab",
     "a\x80\xbf"
     "b"},
    {"a character broken off by ascii", "xAy",
     "x\xc3"
     "Ay"},
    {"a three-byte character broken off by a new one", "\x82", "\xe2\x94\xc3\xa9"},
    {"overlong forms do not smuggle controls", "<>", "<\xc0\x8d\xe0\x80\x9b\xc1\xbf>"},
    {"surrogates", "[]", "[\xed\xa0\x80\xed\xbf\xbf]"},
    {"past U+10FFFF", "[]", "[\xf4\x90\x80\x80\xf5\x80\x80\x80]"},
    {"bytes that never start a character", "ab",
     "a\xfe\xff"
     "b"},
    {"a raw code page byte", "caf!", "caf\x82!"},
};

TEST(Utf8Line, WhatCannotBeHadIsDropped) {
  for (const Case& c : kTypedIn) {
    // One way only, as the dropped input cannot be rebuilt. In e2 94 c3 a9, c3 arrives where a
    // third byte was due: the first two are dropped, and c3 a9 still decodes to é, 0x82.
    EXPECT_EQ(Decode(c.utf8, {}), c.cp437) << c.name;
    for (std::size_t cut = 1; cut < c.utf8.size(); ++cut)
      EXPECT_EQ(Decode(c.utf8, {cut}), c.cp437) << c.name << " cut at " << cut;
  }
}

TEST(Utf8Line, EveryHighByteComesBackAsItself) {
  std::string all;
  // Starts at 128 because the lower codes are sent as they are, as the control code and ASCII rows
  // show.
  for (int b = 128; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = ToUtf8(all);
  EXPECT_LE(utf8.size(), all.size() * kUtf8Growth);
  EXPECT_EQ(Decode(utf8, {}), all);
}

TEST(Utf8Line, AnUnfinishedCharacterWaitsForTheRest) {
  Utf8ToCp437 decoder;
  std::uint8_t out[4];
  // The bytes e2 95 90 make U+2550, the double horizontal line, 0xCD in the code page. Two of them
  // give no output, only a pending state that InCharacter reports.
  EXPECT_EQ(decoder.Decode(Bytes("\xe2\x95"), out), 0u);
  EXPECT_TRUE(decoder.InCharacter());
  // Asserted, since out[0] is uninitialised unless a byte was written.
  ASSERT_EQ(decoder.Decode(Bytes("\x90"), out), 1u);
  EXPECT_EQ(out[0], 0xCD);
  EXPECT_FALSE(decoder.InCharacter());
}

}  // namespace
}  // namespace hunchly
