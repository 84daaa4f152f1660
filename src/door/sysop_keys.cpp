#include "door/sysop_keys.h"

#include "door/close_door.h"
#include "door/door_session.h"
#include "door/output.h"
#include "door/screen_layout.h"
#include "door/screen_save.h"
#include "door/time_limits.h"
#include "drivers/clock.h"
#include "drivers/console/console.h"
#include "drivers/console/local_devices.h"
#include "drivers/console/side_console.h"
#include "drivers/dos/command_shell.h"
#include "drivers/serial/com_driver.h"

namespace hunchly {

namespace {

enum ScanCode : char {
  kF3 = 61,
  kF4 = 62,
  kF5 = 63,
  kF7 = 65,
  kF8 = 66,
  kAltX = 45,
  kAltN = 49,
};

void Toggle(float& flag) {
  if (flag == -1)
    flag = 0;
  else if (flag == 0)
    flag = -1;
}

// Alt-X and Alt-N: one of the two may be on, never both.
void ToggleExclusive(float& flag, float& other) {
  if (flag != -1 && flag != 0) return;
  Toggle(flag);
  other = 0;
}

void SendCallerBack() {
  NewLines(3);
  PrintLine("Sysop requested you return to " + Session().BoardName + "...", 1, 1, 12);
  CloseDoor();
}

// How long the caller's "please wait" may take to go out before the port
// is put to sleep: a suspended port sends nothing, so the caller would only
// see it after the sysop is back.
constexpr double kNoticeDrainSeconds = 10;

void ShellOut(int& lastActivity) {
  DoorSession& s = Session();
  if (!View().IsTerminal() || LastKeyFromSideConsole()) {
    SysopNotice("The shell needs the sysop's own terminal.");
    return;
  }
  NewLines(2);
  PrintLine("Sysop has exited to DOS, please wait...", 0, 1, 11);
  DrainTransmitQueue(kNoticeDrainSeconds);
  ScreenSave();
  const int port = static_cast<int>(s.CommPort);
  const bool remote = !s.IsLocal();
  if (remote) ComSuspend(port);
  View().Present(Video());
  View().Suspend();
  const int status = RunCommandInterpreter();
  View().Resume();
  if (remote) ComResume(port);
  ScreenRestore();
  View().Present(Video());
  if (status < 0) SysopNotice("The shell " + CommandInterpreter() + " could not be started.");
  NewLines(2);
  PrintLine("Thank you for waiting!", 0, 1, 11);
  lastActivity = TheClock().WholeSeconds();
}

}  // namespace

void SysopNotice(const std::string& text) {
  // The bottom row: free below the status line the game draws on rows 23
  // and 24 (with the low status line it is overwritten at the next draw).
  int cursorRow = 0, cursorColumn = 0;
  ConGetCursor(kCallerWindow, cursorRow, cursorColumn);
  const int attribute = ConGetAttr(kStatusWindow);
  ConSetAttr(kStatusWindow, ColorAttr(14, 4));
  ConLocate(kStatusWindow, kBottomRow, 1);
  std::string line = text.substr(0, kScreenColumns - 1);
  line.resize(kScreenColumns - 1, ' ');
  ConWrite(kStatusWindow, line);
  ConSetAttr(kStatusWindow, attribute);
  ConLocate(kCallerWindow, cursorRow, cursorColumn);
  // A sysop watching from the side gets it on the client's own line too.
  SideConsoleNotice(text);
}

void SysopKey(const std::string& key, int& lastActivity) {
  if (key.size() != 2 || key[0] != '\0') return;
  DoorSession& s = Session();
  switch (key[1]) {
    case kF3:
      Toggle(s.PrinterFlag);
      break;
    case kF4:
      Toggle(s.LocalSound);
      break;
    case kF7:
      Toggle(s.CallerAlarm);
      break;
    case kAltX:
      ToggleExclusive(s.ExitToDosFlag, s.SysopNextFlag);
      break;
    case kAltN:
      ToggleExclusive(s.SysopNextFlag, s.ExitToDosFlag);
      break;
    case kF8:
      SendCallerBack();
      return;
    case kF5:
      ShellOut(lastActivity);
      return;
    default:
      return;
  }
  DrawStatusLine();
}

}  // namespace hunchly
