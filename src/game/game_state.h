// The game's nine option lines and its session variables.
#pragma once

#include <array>
#include <string>

namespace hunchly {

struct GameConfig {
  std::string bulletinPath;
  std::string lowText;
  float low = 0;
  std::string highText;
  float high = 0;
  std::string turnsText;
  float turns = 0;
  std::string chargeText;
  float charge = 0;
  std::string sysopInfo;
  std::string logPath;
  std::string unusedLine8;
  std::string playsPerDayText;
  float playsPerDay = 0;
};

struct GameState {
  std::string greetName;
  float secretNumber = 0;
  std::string roundResult;               // "", " won " or " lost "
  std::array<std::string, 4> menuItems;  // 1-3 used
  bool trapArmed = false;
  int bottomColumn = 0;  // where the sysop's bottom line goes on; 0 before the first
};

GameConfig& Config();
GameState& Game();
// Both back as a new session has them (tests).
void ResetGame();

}  // namespace hunchly
