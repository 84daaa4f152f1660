// Display files: a text file shown through the coded printer, its ANSI form
// (name + "G.") for ANSI callers, abort keys on both sides, and a More
// prompt every 24 lines.
#pragma once

#include <string_view>

namespace hunchly {

void ShowTextFile(std::string_view name, int graphics, int page, int wait);
// The More prompt: CommandResult "Y", "N" or "C".
void MorePrompt();
void PressAnyKeyPrompt();

}  // namespace hunchly
