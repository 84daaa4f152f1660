// How the kit lays out the sysop's screen: window 1 shows what the caller
// sees, window 2 below it the status line on the last two rows or, with
// the high status bar, on the last three, the bottom row then left to the
// sysop's own line. Rows are the screen's, 1-based, as ConLocate takes them.
#pragma once

#include "drivers/console/console.h"

namespace hunchly {

inline constexpr int kCallerWindow = 1;
inline constexpr int kStatusWindow = 2;
inline constexpr int kBottomRow = kScreenRows;

constexpr int StatusFirstRow(bool highStatusBar) {
  return highStatusBar ? kScreenRows - 2 : kScreenRows - 1;
}

constexpr int CallerLastRow(bool highStatusBar) {
  return StatusFirstRow(highStatusBar) - 1;
}

// Defines both windows for the status bar's height; ANSI is on in both.
void DefineKitWindows(bool highStatusBar);

}  // namespace hunchly
