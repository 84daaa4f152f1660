// What the game keeps for the sysop: the score table and winners bulletin,
// the daily counter file, the activity log and the error file.
#pragma once

#include <string>
#include <string_view>

namespace hunchly {

// Records the caller (UserName) with `prize` in the score table file and
// lists the whole table, best first: appended to `output` when given,
// otherwise printed on both screens.
void UpdateScoreTable(float prize, std::string_view tableFile, std::string* output);

// Rewrites the winners bulletin at bulletinPath: heading lines, then the
// table as UpdateScoreTable lists it after recording this win.
void WriteWinnersBulletin(float prize);

// True when the caller may play (the round is then counted); false after the
// refusal messages and the pause, when the caller is to go to the goodbye.
bool CheckDailyLimit();

// The session's line in the activity log (none with NOLOG).
void WriteActivityLog();

// The error trap: error line in "Hunchly.err", message to the caller,
// CloseDoor. Never returns.
[[noreturn]] void GameErrorTrap(int errorNumber);

}  // namespace hunchly
