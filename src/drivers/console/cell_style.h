// How a PC text attribute is drawn on a terminal with a given number of
// colours: which colour pair, and bold, blink or dim. Pure, so the mapping is
// tested without a terminal. Colour numbers are the terminal's (curses)
// order: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
#pragma once

#include <cstdint>

namespace hunchly {

enum class ColorDepth {
  kNone,     // no colours: bold and reverse only
  kEight,    // 8 colours; a bright foreground is bold
  kSixteen,  // 16 colours, and pairs for all 128 combinations
};

ColorDepth DepthFor(int colors, int colorPairs);

struct PairColors {
  short foreground, background;
};

// Pairs 1..PairCount(depth) are the ones StyleOf uses; pair 0 is the
// terminal's default and is not used for a coloured cell.
int PairCount(ColorDepth depth);
PairColors ColorsOfPair(ColorDepth depth, int pair);

struct CellStyle {
  short pair = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool dim = false;
  bool hideGlyph = false;  // the glyph would not show: draw a blank
};

CellStyle StyleOf(std::uint8_t attribute, ColorDepth depth);

}  // namespace hunchly
