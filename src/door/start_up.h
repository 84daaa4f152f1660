// Start-up: the command line and its option words, the door configuration
// file's first lines, the kind of drop file, the kit settings and the one
// reader (or local log-on). What start-up prints, keeps and reports, and
// how it fails, is startup_report.h, which every reader uses too.
#pragma once

#include <string>
#include <string_view>

#include "door/startup_report.h"

namespace hunchly {

// The command tail as the BBS gave it (arguments joined by blanks).
void SetCommandTail(std::string tail);

void OpenDoor();

std::string CutText(std::string_view text, int first, int last);

}  // namespace hunchly
