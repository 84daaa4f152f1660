// What one parameter of ESC [ ... m does to a PC text attribute (bits 0-3
// foreground with bit 3 bright, 4-6 background, 7 blink).
#pragma once

#include <cstdint>

namespace hunchly {

std::uint8_t ApplyRendition(std::uint8_t attribute, int parameter);

// The PC colour of an ANSI colour number 0-7: ANSI counts red as 1 and blue
// as 4, the PC the other way round.
std::uint8_t PcColorOfAnsi(int ansiColor);

}  // namespace hunchly
