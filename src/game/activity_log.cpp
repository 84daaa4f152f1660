/*
 * Turns the round result kept in the game state into one sentence and appends it to the log file,
 * once, when the goodbye starts.
 */
#include "game/activity_log.h"

#include "door/door_session.h"
#include "door/time_back.h"
#include "drivers/ascii_text.h"
#include "drivers/clock.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/dos_file.h"
#include "game/game_state.h"
#include "game/score_table.h"

namespace hunchly {

bool LoggingDisabled(std::string_view logPath) {
  return AsciiUpper(logPath) == "NOLOG";
}

std::string ActivityLogLine(std::string_view userName, std::string_view roundResult,
                            float secretNumber, std::string_view chargeText, std::string_view date,
                            std::string_view time) {
  // One line per session, whatever bytes the BBS put in the name.
  const std::string name = BlankControls(userName);
  const std::string when = " min on " + std::string(date) + " at " + std::string(time);
  // The blanks around the word are part of the stored value, so "won" without them would be logged
  // as not played. With name ANN, result " lost " and charge text "5" the line begins "ANN lost 5
  // min on".
  if (roundResult == " won ") return name + " won " + NumberText(secretNumber) + when;
  if (roundResult == " lost ") return name + " lost " + std::string(chargeText) + when;
  return name + " in to Hunchly on " + std::string(date) + " at " + std::string(time) +
         " did not play";
}

void WriteActivityLog() {
  const GameConfig& config = Config();
  if (LoggingDisabled(config.logPath)) return;
  std::string line =
      ActivityLogLine(Session().UserName, Game().roundResult, Game().secretNumber,
                      config.chargeText, TheClock().DateText(), TheClock().TimeText());
  // Added after the line is built, so it can follow each of the three endings, "did not play"
  // included.
  if (!TimeReturned()) line += " (time not returned)";
  AppendLine(config.logPath, line);
}

}  // namespace hunchly
