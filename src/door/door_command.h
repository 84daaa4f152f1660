// The kit's utility commands, given by CommandWord and CommandArg with the
// answer in CommandResult. "NAME" brings a name to proper case.
#pragma once

#include <string>
#include <string_view>

namespace hunchly {

void DoorCommand();
std::string ProperCase(std::string_view name);

}  // namespace hunchly
