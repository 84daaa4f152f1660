/*
 * Plays one round of guesses and settles how it ends. PlayRound expects the secret number to be
 * drawn already and asks until a hit or the last turn. A hit goes to WinRound, and the returned
 * step steers the game's loop.
 */
#include "game/guessing_round.h"

#include "door/door_session.h"
#include "door/input.h"
#include "door/output.h"
#include "door/time_limits.h"
#include "drivers/dos/basic_numbers.h"
#include "game/game_state.h"
#include "game/winners_bulletin.h"
#include "util/random.h"
#include "util/special_io.h"

namespace hunchly {

GameStep PlayRound() {
  DoorSession& s = Session();
  GameConfig& c = Config();
  GameState& g = Game();
  ClearScreen();
  const std::string title = s.DoorName + " " + "brought to you by " + s.BoardName;
  CenterNext(title);
  RainbowText(title, 0, 1, 12);
  NewLines(4);

  const double low = NumericValue(c.lowText);
  const double high = NumericValue(c.highText);
  const float turns = c.turns;
  // The header has no step: only a wrong guess within the limits adds to turn. With limits 1-100,
  // a guess of 101 on turn 2 asks turn 2 again.
  for (float turn = 1; turn <= turns;) {
    PrintLine("Amount of turns left : " + NumberText(turn) + " / " + c.turnsText, 0, 0, 12);
    InputField("What is my random number (" + c.lowText + "-" + c.highText + ")" + ": ",
               static_cast<int>(c.highText.size()), 0, 14);
    const double guess = NumericValue(s.InputResult);
    if (guess > high || guess < low) {
      PrintLine("Numbers must be between " + c.lowText + "-" + c.highText, 0, 1, 15);
      NewLines(1);
      PauseSeconds(2);
      continue;
    }
    if (guess == static_cast<double>(g.secretNumber)) return WinRound();
    if (guess < static_cast<double>(g.secretNumber))
      PrintLine("My number is higher !!", 0, 1, 15);
    else
      PrintLine("My number is lower !!", 0, 1, 15);
    NewLines(1);
    PauseSeconds(2);
    turn += 1;
  }
  PrintLine("Sorry " + g.greetName + " my number was :", 0, 0, 12);
  g.roundResult = " lost ";
  PrintLine(NumberText(g.secretNumber), 0, 0, 12);
  PauseSeconds(3);
  g.secretNumber = RandomBetween(c.low, c.high);
  return GameStep::kMenu;
}

GameStep WinRound() {
  GameConfig& c = Config();
  GameState& g = Game();
  NewLines(2);
  const float prize = g.secretNumber;
  // Comes before the message and the credit: if writing throws, no minutes have been promised or
  // added.
  WriteWinnersBulletin(prize);
  PrintLine(
      g.greetName + " you got it ! your time will be increased by : " + NumberText(prize) + " min",
      0, 0, 12);
  // The charge comes back on top of the prize: number 7 with charge 2 credits 9 minutes, while the
  // message names 7.
  float award = prize + c.charge;
  AdjustTime(award);
  NewLines(3);
  g.roundResult = " won ";
  PrintLine(g.greetName + ", you did it !!! Enjoy your extra time....", 0, 1, 14);
  PauseSeconds(4);
  return GameStep::kGoodbye;
}

}  // namespace hunchly
