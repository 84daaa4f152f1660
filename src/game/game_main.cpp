/*
 * Runs a session from opening the door to the goodbye. GameMain reads the option lines as text,
 * then RunGame turns them into numbers, draws the secret number and shows the welcome. After a
 * time check it loops over steps: the menu, a round or the help each give the next step, until
 * GameGoodbye logs the session and closes the door. Config, session and game state are shared
 * objects, so the order in which they are filled matters.
 */
#include "game/game_main.h"

#include <cstdint>
#include <optional>
#include <string>

#include "door/close_door.h"
#include "door/comm_open.h"
#include "door/door_command.h"
#include "door/door_config_file.h"
#include "door/door_session.h"
#include "door/input.h"
#include "door/output.h"
#include "door/screen_layout.h"
#include "door/start_up.h"
#include "door/text_file.h"
#include "door/time_back.h"
#include "door/time_limits.h"
#include "drivers/ascii_text.h"
#include "drivers/console/console.h"
#include "drivers/dos/basic_numbers.h"
#include "drivers/dos/runtime_error.h"
#include "game/activity_log.h"
#include "game/daily_limit.h"
#include "game/error_trap.h"
#include "game/game_state.h"
#include "util/menu_select.h"
#include "util/random.h"
#include "util/special_io.h"

namespace hunchly {

namespace {

constexpr char kSquare = '\xFE';  // the small square of code page 437

bool SysopInfoWanted() {
  return AsciiUpper(Config().sysopInfo) == "Y";
}

// The file is read strictly in sequence, so the order of these calls is the file format: moving
// one shifts the meaning of those after it. The numeric options stay text here, and RunGame
// converts them.
void ReadOptionLines() {
  GameConfig& c = Config();
  LineReader& file = DoorConfigFile();
  c.bulletinPath = file.ReadLine();
  c.lowText = file.ReadLine();
  c.highText = file.ReadLine();
  c.turnsText = file.ReadLine();
  c.chargeText = file.ReadLine();
  c.sysopInfo = file.ReadLine();
  c.logPath = file.ReadLine();
  c.unusedLine8 = file.ReadLine();
  c.playsPerDayText = file.ReadLine();
}

void WelcomeScreen() {
  DoorSession& s = Session();
  NewLines(6);
  const std::string welcome = "Welcome to " + s.DoorName + " " + s.DoorVersion;
  // Centring is armed for the next print only, so each text is passed twice: once to be measured,
  // once to be printed.
  CenterNext(welcome);
  RainbowText(welcome, 0, 1, 12);
  const std::string author = "A number guessing game for Linux BBS doors";
  CenterNext(author);
  PrintLine(author, 0, 1, 10);
  const std::string credits = "Written by the Hunchly team - runs wherever your BBS runs";
  CenterNext(credits);
  PrintLine(credits, 0, 1, 11);
  NewLines(2);
  CenterNext("Brought to you by:");
  PrintLine("Brought to you by:", 0, 1, 14);
  CenterNext(s.BoardName);
  RainbowText(s.BoardName, 0, 1, 14);
  if (!TimeReturned()) {
    // Told before any minute is staked: what is won here stays here.
    const std::string notReturned = "This BBS does not take time back from doors:";
    const std::string scoreOnly = "minutes won here count on the score table only.";
    NewLines(1);
    CenterNext(notReturned);
    PrintLine(notReturned, 0, 1, 12);
    CenterNext(scoreOnly);
    PrintLine(scoreOnly, 0, 1, 14);
  }
  NoticeTimeBackProblem();
}

// Where the BBS takes charges only out of a minute bank it told us about,
// a charge the bank cannot cover would never be collected.
bool BankCoversCharge() {
  const std::optional<std::int32_t> bank = BankMinutes();
  // No bank figure means there is nothing to check, and a bank equal to the charge is enough: with
  // a charge of 5, a bank of 5 passes and 4 is refused.
  if (!bank || static_cast<float>(*bank) >= Config().charge) return true;
  PrintLine("This BBS takes charges only from your minute bank, which holds" + NumberText(*bank) +
                " min(s).",
            0, 1, 14);
  PrintLine("A round costs " + Config().chargeText + " min(s) - bank more time to play !", 0, 1,
            14);
  PauseSeconds(3);
  return false;
}

void RunGame() {
  DoorSession& s = Session();
  GameConfig& c = Config();
  GameState& g = Game();

  c.playsPerDay = static_cast<float>(NumericValue(c.playsPerDayText));
  s.BoardName = TrimBlanks(s.BoardName);
  // DoorCommand takes its word and argument from the session and leaves its answer there, so both
  // are set before the call and the result is copied out straight after.
  s.CommandArg = s.FirstName;
  s.CommandWord = "NAME";
  DoorCommand();
  g.greetName = s.CommandResult;
  c.charge = static_cast<float>(NumericValue(c.chargeText));
  c.low = static_cast<float>(NumericValue(c.lowText));
  c.high = static_cast<float>(NumericValue(c.highText));
  c.turns = static_cast<float>(NumericValue(c.turnsText));
  // Needs low and high converted above, and must come before ShowSysopInfo, which prints the
  // number.
  g.secretNumber = RandomBetween(c.low, c.high);
  if (SysopInfoWanted())
    ShowSysopInfo();
  else
    ShowOriginLine();

  WelcomeScreen();
  PauseSeconds(4);
  if (!CheckTimeForCharge()) GameGoodbye();

  bool firstMenu = true;
  GameStep step = GameStep::kMenu;
  for (;;) {
    switch (step) {
      case GameStep::kMenu:
        if (firstMenu) {
          ClearScreen();
          // The empty first entry makes each item's index equal its number, 1 to 3, which is what
          // GameMenu compares the choice with. The list is built once, after BoardName has been
          // trimmed.
          g.menuItems = {"", "1: Play the game accept charges", "2: Tell me more HELP !",
                         "3: Quit return to " + s.BoardName};
          firstMenu = false;
        }
        step = GameMenu();
        break;
      case GameStep::kPlay: {
        // The bank is asked first because CheckDailyLimit counts the round as soon as it allows
        // it. The other way round, a caller turned away for an empty bank would still have used up
        // a play.
        if (!BankCoversCharge() || !CheckDailyLimit()) GameGoodbye();
        // Time is taken by adding a negative amount: a charge of 5 adjusts the time by -5.
        float charge = -c.charge;
        AdjustTime(charge);
        PrintLine("Charges paid welcome to the game !!", 0, 1, 14);
        // Shown again for each round, since a lost round leaves a new secret number behind.
        if (SysopInfoWanted()) ShowSysopInfo();
        PauseSeconds(2);
        step = PlayRound();
        break;
      }
      case GameStep::kHelp:
        ShowHelp();
        step = GameStep::kMenu;
        break;
      case GameStep::kGoodbye:
        // Never returns, so the case needs no break and the loop no exit of its own.
        GameGoodbye();
    }
  }
}

}  // namespace

void GameMain() {
  DoorSession& s = Session();
  s.HighStatusBar = 1;
  OpenDoor();
  s.DoorName = "Hunchly1";
  s.DoorVersion = "V3.01";
  ReadOptionLines();
  ClearScreen();
  CloseDoorConfigFile();
  // Set only now because the trap is meant for errors after the option lines are read. A
  // RuntimeError thrown above this leaves GameMain uncaught.
  Game().trapArmed = true;
  // The cleared screen reaches the caller before the starting figure is
  // flushed to disk, and before the line's thread is made.
  SendStartupOutput();
  EndStartup();
  try {
    RunGame();
  } catch (const RuntimeError& error) {
    // Once armed, every run-time error ends here; an error inside the trap
    // itself is not trapped again and reaches main.
    Game().trapArmed = false;
    GameErrorTrap(error.number, error.where);
  }
}

bool CheckTimeForCharge() {
  ClearScreen();
  // Having exactly the charge left is enough: 5 minutes against a charge of 5 gives 0 and passes,
  // 4 gives -1 and is refused.
  if (static_cast<float>(MinutesLeft()) - Config().charge < 0) {
    PrintLine("Sorry but you do not have enough time to play this game - try again tomorow !", 0, 1,
              14);
    PauseSeconds(3);
    return false;
  }
  return BankCoversCharge();
}

GameStep GameMenu() {
  DoorSession& s = Session();
  GameState& g = Game();
  ClearScreen();
  const std::string title = s.DoorName + " " + "brought to you by " + s.BoardName;
  CenterNext(title);
  RainbowText(title, 0, 1, 12);
  NewLines(2);
  PrintLine("Charge to play this game : " + Config().chargeText + " min(s)", 0, 0, 13);
  NewLines(2);
  const std::vector<std::string> items(g.menuItems.begin(), g.menuItems.end());
  const int choice = MenuSelect(items, 1, 3, 3, 14, 0, 3);
  NewLines(4);
  if (choice == 1) return GameStep::kPlay;
  if (choice == 2) return GameStep::kHelp;
  // Choice 3 and whatever else MenuSelect may return both end the session.
  return GameStep::kGoodbye;
}

void ShowHelp() {
  ShowTextFile("hunchly", 1, 1, 1);
  PauseSeconds(2);
}

// The log line is written before anything is printed, so it is already on file if the output
// fails. A session that ends through the error trap does not pass here and gets no line.
void GameGoodbye() {
  WriteActivityLog();
  ClearScreen();
  PrintCodedLine(
      "@X1A    Goodbye from @X1FHunchly v3.01!@X1E     @X1F           @X1AStay tuned for more in "
      "@X1EV3.10!   @X07",
      1);
  PrintLine("", 0, 1, 7);
  CloseDoor();
}

void ShowSysopInfo() {
  std::string line;
  line += kSquare;
  line += " Sysop information ";
  line += kSquare;
  line += " My number is :" + NumberText(Game().secretNumber) + " ";
  line += kSquare;
  line += " Logging to: " + Config().logPath;
  LocalBottomLine(line, 0, 11, 0);
}

void ShowOriginLine() {
  std::string line;
  line += kSquare;
  line += "Hunchly";
  line += kSquare;
  line += "      * Origin :- Hunchly BBS door for Linux";
  LocalBottomLine(line, 0, 11, 0);
}

// Writes on the bottom row of the status window and puts the cursor back afterwards. The column is
// kept in the game state between calls, so with newline 0 the next text continues after this one.
// Call it with the caller window current: that is the window it switches back to, whatever was
// selected before.
void LocalBottomLine(std::string_view text, int newline, int fore, int back) {
  DoorSession& s = Session();
  int keptRow = 1, keptColumn = 1;
  ConGetCursor(s.ConsoleWindow, keptRow, keptColumn);
  s.ConsoleWindow = kStatusWindow;
  int& column = Game().bottomColumn;
  // A column outside 1 to 80, such as 0, starts the row afresh.
  if (column < 1 || column > 80) column = 1;
  LocalLocate(kBottomRow, column);
  LocalColor(fore, back);
  std::string line(text);
  // A pending centring request is used up here, so a call between CenterNext and its print would
  // take the centring away from that print. The padding counts towards the length tested below.
  if (s.CenterColumn != 0) {
    line.insert(0, static_cast<std::size_t>(CenterPadding()), ' ');
    s.CenterColumn = 0;
  }
  // Text that would not fit is dropped whole rather than cut or wrapped. From column 1, 78
  // characters give 79 and are printed, while 79 give 80 and are not.
  if (column + static_cast<int>(line.size()) < 80) {
    LocalPrint(line, 0);
    if (newline == 1) {
      LocalPadTo(80);
      LocalLocate(kBottomRow, 1);
    }
  }
  // Read while the status window is still selected, since the column wanted is the one on the
  // bottom row. This also stores 1 after a newline.
  column = LocalCursorColumn();
  s.ConsoleWindow = kCallerWindow;
  LocalLocate(keptRow, keptColumn);
}

}  // namespace hunchly
