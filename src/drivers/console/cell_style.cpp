#include "drivers/console/cell_style.h"

#include <array>

namespace hunchly {

namespace {

// PC colour order (blue 1, red 4) to the terminal's (red 1, blue 4).
constexpr std::array<short, 8> kTerminalColor{0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kWhiteOnBlack = 7 * 8 + 0;

short TerminalColor(int pcColor) {
  return kTerminalColor[static_cast<std::size_t>(pcColor & 7)];
}

}  // namespace

ColorDepth DepthFor(int colors, int colorPairs) {
  if (colors >= 16 && colorPairs > 128) return ColorDepth::kSixteen;
  if (colors >= 8 && colorPairs >= 64) return ColorDepth::kEight;
  return ColorDepth::kNone;
}

// With 16 colours, pair 1 + 8 x foreground + background. With 8 colours the
// usual 64 pairs leave 63 usable: pair 8 x foreground + background, and
// black on black, which only shows when bright, borrows white on black.
int PairCount(ColorDepth depth) {
  switch (depth) {
    case ColorDepth::kSixteen:
      return 128;
    case ColorDepth::kEight:
      return 63;
    case ColorDepth::kNone:
      break;
  }
  return 0;
}

PairColors ColorsOfPair(ColorDepth depth, int pair) {
  if (depth == ColorDepth::kSixteen) {
    const int foreground = (pair - 1) / 8, background = (pair - 1) % 8;
    return {static_cast<short>(TerminalColor(foreground) + (foreground & 8)),
            TerminalColor(background)};
  }
  return {TerminalColor(pair / 8), TerminalColor(pair % 8)};
}

CellStyle StyleOf(std::uint8_t attribute, ColorDepth depth) {
  const int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
  const bool bright = (attribute & 0x08) != 0;
  CellStyle style;
  style.blink = (attribute & 0x80) != 0;
  switch (depth) {
    case ColorDepth::kSixteen:
      style.pair = static_cast<short>(1 + 8 * foreground + background);
      break;
    case ColorDepth::kEight: {
      const int index = 8 * (foreground & 7) + background;
      style.bold = bright;
      if (index == 0) {
        // Bright black is the PC's dark grey, which is what dim white gives.
        style.pair = kWhiteOnBlack;
        style.bold = false;
        style.dim = bright;
        style.hideGlyph = !bright;
      } else {
        style.pair = static_cast<short>(index);
      }
      break;
    }
    case ColorDepth::kNone:
      style.bold = bright;
      style.reverse = background != 0;
      break;
  }
  return style;
}

}  // namespace hunchly
