// One round of the guessing game, and the steps the game's loop goes
// through (the round says which comes next).
#pragma once

namespace hunchly {

enum class GameStep { kMenu, kPlay, kHelp, kGoodbye };

// The guessing round after the charge is paid: kGoodbye after a win,
// kMenu after the last turn (with a new secret number).
GameStep PlayRound();
GameStep WinRound();

}  // namespace hunchly
