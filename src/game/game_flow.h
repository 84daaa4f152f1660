// The game's session flow: start-up, welcome, time check, menu, rounds,
// help and goodbye. The screens hand control on to one another; here that is
// a loop over states, so a caller who loses a thousand rounds uses no more
// stack than one who loses one.
#pragma once

#include <string_view>

namespace hunchly {

enum class GameStep { kMenu, kPlay, kHelp, kGoodbye };

// The whole game; ends by CloseDoor (SessionEnded) or a start-up failure.
void GameMain();

// The guessing round after the charge is paid: kGoodbye after a win,
// kMenu after the last turn (with a new secret number).
GameStep PlayRound();
GameStep WinRound();

// The menu screen; returns what the caller chose.
GameStep GameMenu();
bool CheckTimeForCharge();
void ShowHelp();
[[noreturn]] void GameGoodbye();
void ShowSysopInfo();
void ShowOriginLine();
void LocalBottomLine(std::string_view text, int newline, int fore, int back);

}  // namespace hunchly
