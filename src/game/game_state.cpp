/*
 * Hands out two function-local statics; a reset assigns in place, so references already held stay
 * valid.
 */
#include "game/game_state.h"

namespace hunchly {

GameConfig& Config() {
  static GameConfig config;
  return config;
}

GameState& Game() {
  static GameState state;
  return state;
}

void ResetGame() {
  Config() = GameConfig{};
  Game() = GameState{};
}

}  // namespace hunchly
