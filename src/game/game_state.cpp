#include "game/game_state.h"

namespace hunchly {

GameConfig& Config() {
  static GameConfig config;
  return config;
}

GameState& State() {
  static GameState state;
  return state;
}

void ResetGame() {
  Config() = GameConfig{};
  State() = GameState{};
}

}  // namespace hunchly
