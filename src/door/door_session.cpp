/*
 * Keeps the one session, built on first use, and resets it or gives it the kit's defaults.
 */
#include "door/door_session.h"

#include "door/time_back.h"

namespace hunchly {

DoorSession& Session() {
  static DoorSession session;
  return session;
}

void ResetSession() {
  // Assigns over the same object, so references from Session() stay valid.
  Session() = DoorSession{};
  // The return path is part of the session it was chosen for.
  ResetTimeBack();
}

void SetKitDefaults(DoorSession& s) {
  s.InputColor = 11;
  s.MenuUpKey = "+";
  s.MenuDownKey = "-";
  s.MenuScrollHelp = "Use + and - keys to scroll - Press ENTER to select";
  s.MenuNumberHelp = "Type the number of your selection and press ENTER";
  s.InputTimeout = 300;
  s.InputCharset.clear();
  // An int counter, since an unsigned char would wrap from 255 to 0 and never end the loop.
  for (int c = 1; c <= 255; ++c) s.InputCharset += static_cast<char>(c);
  s.InputCharsetDefault = s.InputCharset;
  s.FileNotFoundText = "File not found - Please report to sysop!";
}

}  // namespace hunchly
