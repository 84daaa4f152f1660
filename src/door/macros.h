// Macro words inside printed texts ("@USER@", "@TIMELEFT@", ...): the one
// place that knows them.
#pragma once

#include <string>
#include <string_view>

namespace hunchly {

// The value of a macro text, "@" to "@" included; empty for an unknown one.
// Action macros (@BEEP@, @CLS@, @MORE@, @WAIT@) run their action and give an
// empty value.
std::string ExpandMacro(std::string_view macro);

}  // namespace hunchly
