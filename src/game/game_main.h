// The game's session flow: start-up, welcome, time check, menu, rounds,
// help and goodbye. The screens hand control on to one another; here that is
// a loop over states, so a caller who loses a thousand rounds uses no more
// stack than one who loses one.
#pragma once

#include <string_view>

#include "game/guessing_round.h"

namespace hunchly {

// The whole game; ends by CloseDoor (SessionEnded) or a start-up failure.
void GameMain();

// The menu screen; returns what the caller chose.
GameStep GameMenu();
bool CheckTimeForCharge();
void ShowHelp();
[[noreturn]] void GameGoodbye();
void ShowSysopInfo();
void ShowOriginLine();
void LocalBottomLine(std::string_view text, int newline, int fore, int back);

}  // namespace hunchly
