// Local mode: the person at the console is the caller.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hunchly {

void LocalLogon();

// Splits a typed reply into list items the way the run time's INPUT does:
// leading blanks skipped, an unquoted item ends at a comma (trailing blanks
// dropped), a quoted one at its closing quote.
std::vector<std::string> ReplyItems(std::string_view reply);

}  // namespace hunchly
