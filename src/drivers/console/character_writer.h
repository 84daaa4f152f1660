// A window's character writer: the plain one stores every byte it is given
// as a cell; the ANSI one reads escape sequences out of the stream first.
#pragma once

#include <cstdint>

#include "drivers/console/console_window.h"

namespace hunchly {

enum class Written : std::uint8_t {
  kCell,      // stored at the cursor: the cursor is to advance
  kConsumed,  // part of an ANSI sequence
  kControl,   // a console control byte, for the caller to carry out
};

Written WriteCharacter(ConWindow& w, VideoMemory& video, std::uint8_t byte);

}  // namespace hunchly
