// A numbered menu: typed numbers for plain terminals, a highlight bar moved
// with the menu keys for ANSI callers.
#pragma once

#include <string>
#include <vector>

namespace hunchly {

// items[1..count] are the choices (items[0] unused). Returns the number chosen.
int MenuSelect(const std::vector<std::string>& items, int centre, int itemColor, int count,
               int helpColor, int barFore, int barBack);

}  // namespace hunchly
