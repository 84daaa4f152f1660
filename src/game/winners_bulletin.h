// The winners bulletin: a code-page-437 text file with "@X" colour codes and
// box characters, rewritten after every win for the BBS to show.
#pragma once

#include <string>
#include <string_view>

namespace hunchly {

// The seven heading lines, each ended by CR LF: an empty line, the
// "brought to you by" line, the framed title and its shadow, a colour reset.
std::string BulletinHeading(std::string_view boardName);

}  // namespace hunchly
