/*
 * Checks how a PC text attribute byte becomes a terminal colour pair and rendition flags. The
 * colour depth comes first, from the terminal's colour and pair counts. At both colour depths the
 * pairs are then listed and all 256 attributes styled, with each style's pair looked up again
 * through ColorsOfPair. Without colours, only bold and reverse are left to tell attributes apart.
 */
#include "drivers/console/cell_style.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace hunchly {
namespace {

TEST(CellStyle, DepthFollowsColoursAndPairs) {
  EXPECT_EQ(DepthFor(256, 65536), ColorDepth::kSixteen);
  EXPECT_EQ(DepthFor(16, 256), ColorDepth::kSixteen);
  // Too few pairs lower the depth: 16 colours with 64 pairs count as eight, and 8 colours with 32
  // pairs, short of 8 x 8, as none.
  EXPECT_EQ(DepthFor(16, 64), ColorDepth::kEight);
  EXPECT_EQ(DepthFor(8, 64), ColorDepth::kEight);
  EXPECT_EQ(DepthFor(8, 32), ColorDepth::kNone);
  EXPECT_EQ(DepthFor(0, 0), ColorDepth::kNone);
}

// Each attribute's pair, within the pairs set up, shows its colours; the
// terminal numbers its colours red 1, blue 4.
TEST(CellStyle, EveryAttributeGetsAPairWithItsColours) {
  // Indexed by PC colour, where blue is bit 0 and red bit 2; the two bits trade places, so cyan
  // goes from 3 to 6.
  constexpr short kTerminal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (const ColorDepth depth : {ColorDepth::kEight, ColorDepth::kSixteen}) {
    std::set<std::pair<short, short>> pairColors;
    for (int pair = 1; pair <= PairCount(depth); ++pair) {
      const PairColors c = ColorsOfPair(depth, pair);
      pairColors.insert({c.foreground, c.background});
    }
    EXPECT_EQ(pairColors.size(), static_cast<std::size_t>(PairCount(depth)));
    for (int attribute = 0; attribute < 256; ++attribute) {
      SCOPED_TRACE(attribute);
      const CellStyle style = StyleOf(static_cast<std::uint8_t>(attribute), depth);
      ASSERT_GE(style.pair, 1);
      ASSERT_LE(style.pair, PairCount(depth));
      EXPECT_EQ(style.blink, (attribute & 0x80) != 0);
      const PairColors c = ColorsOfPair(depth, style.pair);
      const int foreground = attribute & 0x0F, background = (attribute >> 4) & 7;
      // The mask leaves out blink and bright, so 00h, 08h, 80h and 88h come here, and their pair's
      // foreground is not checked.
      if (depth == ColorDepth::kEight && (attribute & 0x77) == 0) {
        EXPECT_EQ(c.background, 0);  // black on black: a blank, or dim grey when bright
        EXPECT_EQ(style.hideGlyph, foreground == 0);
        EXPECT_EQ(style.dim, foreground == 8);
        continue;
      }
      const bool sixteen = depth == ColorDepth::kSixteen;
      EXPECT_EQ(c.foreground, kTerminal[foreground & 7] + (sixteen ? (foreground & 8) : 0));
      EXPECT_EQ(c.background, kTerminal[background]);
      // For 0Eh the pair's foreground is 3 with bold at eight colours, but 3 + 8 = 11 without bold
      // at sixteen.
      EXPECT_EQ(style.bold, !sixteen && (foreground & 8) != 0);
    }
  }
}

TEST(CellStyle, WithoutColoursBrightIsBoldAndABackgroundReverses) {
  const CellStyle plain = StyleOf(0x07, ColorDepth::kNone);
  EXPECT_EQ(plain.pair, 0);
  EXPECT_FALSE(plain.bold);
  EXPECT_FALSE(plain.reverse);
  const CellStyle status = StyleOf(0x1F, ColorDepth::kNone);
  EXPECT_TRUE(status.bold);
  EXPECT_TRUE(status.reverse);
}

}  // namespace
}  // namespace hunchly
