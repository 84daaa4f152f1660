/*
 * Splits the screen between two full-width windows that meet without a gap, since CallerLastRow is
 * derived from StatusFirstRow.
 */
#include "door/screen_layout.h"

namespace hunchly {

void DefineKitWindows(bool highStatusBar) {
  ConDefineWindow(kCallerWindow, 0, 1, 1, CallerLastRow(highStatusBar), kScreenColumns);
  ConDefineWindow(kStatusWindow, 0, StatusFirstRow(highStatusBar), 1, kScreenRows, kScreenColumns);
  ConAnsiOn(kCallerWindow);
  ConAnsiOn(kStatusWindow);
}

}  // namespace hunchly
