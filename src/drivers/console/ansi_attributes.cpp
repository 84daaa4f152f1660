/*
 * Works out the new PC attribute byte from the old one and a single rendition parameter; a
 * parameter it does not know gives the old byte back.
 */
#include "drivers/console/ansi_attributes.h"

#include <array>

namespace hunchly {

namespace {

constexpr std::array<std::uint8_t, 8> kPcColor{0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t Bits(int value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

std::uint8_t PcColorOfAnsi(int ansiColor) {
  return kPcColor[static_cast<std::size_t>(ansiColor & 7)];
}

std::uint8_t ApplyRendition(std::uint8_t a, int p) {
  switch (p) {
    case 0:
      return 0x07;
    case 1:
      return Bits(a | 0x08);
    case 2:
      return Bits(a & ~0x08);
    case 4:
      return Bits((a & ~0x07) | 0x01);
    case 5:
      return Bits(a | 0x80);
    case 7:
      // The foreground and background colours trade places while bright and blink stay put: 0x1E
      // becomes 0x69.
      return Bits((a & 0x88) | ((a & 0x07) << 4) | ((a & 0x70) >> 4));
    case 8:
      return 0x00;
    default:
      break;
  }
  if (p >= 30 && p <= 37) return Bits((a & ~0x07) | PcColorOfAnsi(p - 30));
  if (p >= 40 && p <= 47) return Bits((a & ~0x70) | (PcColorOfAnsi(p - 40) << 4));
  return a;
}

}  // namespace hunchly
