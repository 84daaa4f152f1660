// The winners bulletin: a code-page-437 text file with "@X" colour codes and
// box characters, rewritten after every win for the BBS to show.
#pragma once

#include <string>
#include <string_view>

namespace hunchly {

// The seven heading lines, each ended by CR LF: an empty line, the
// "brought to you by" line, the framed title and its shadow, a colour reset.
// An "@" of the board's name is followed by that line's own colour code, as
// a name's is in an entry.
std::string BulletinHeading(std::string_view boardName);

// An entry line as the bulletin holds it. A caller's name may hold "@",
// which the BBS would read as the start of a colour code ("@X1E") or a
// macro ("@USER@"): each "@" is followed by the colour code of the entries
// (white on black, set by the heading's last line), so no code can begin at
// it, the BBS shows a plain "@" and the rest of the name in the same colour.
std::string BulletinEntryText(std::string_view line);

// Rewrites the winners bulletin at bulletinPath: heading lines, then the
// table as UpdateScoreTable lists it after recording this win.
void WriteWinnersBulletin(float prize);

}  // namespace hunchly
