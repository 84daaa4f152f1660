// A window's character writer: the plain one stores every byte it is given
// as a cell; the ANSI one reads escape sequences out of the stream first.
#pragma once

#include <cstdint>

#include "drivers/console/console_window.h"

namespace hunchly {

// True when the writer consumed the byte (a part of an ANSI sequence); false
// when it stored a cell there and the cursor is to advance.
bool WriteCharacter(ConWindow& w, VideoMemory& video, std::uint8_t byte);

}  // namespace hunchly
